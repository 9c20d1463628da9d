// The run's settings: the DOS options of the command line, and lstprune's own
// long options on top, all off by default, so that a DOS command line behaves
// as it always did. Made once by the front end and handed down.
#ifndef LSTPRUNE_CLEANER_SETTINGS_H_
#define LSTPRUNE_CLEANER_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/codes.h"

namespace lstprune {

struct RunSettings {
  // The DOS options, and the run form.
  bool OpenTest = false;    // "/32": presence is tested by opening the file
  bool NoBackup = false;    // "/NOBACKUP": the old listing is not kept
  bool NoticeMode = false;  // "/Msg": an absent entry becomes a notice line
  bool BatchRun = false;    // a list run: no per-entry lines

  // The long options.
  bool DryRun = false;                      // scan and report, change nothing on disk
  bool Summary = false;                     // a line a listing and a line a run on standard error
  bool Unlisted = false;                    // name the files of a directory that no entry names
  std::vector<std::string> IgnorePatterns;  // names --unlisted passes over
  std::string ReportFile;                   // empty: no report
  // --max-gone: a listing that would lose more entries than this is held
  // back; as a count, or as a percent of its entries.
  bool MaxGoneSet = false;
  unsigned long long MaxGone = 0;
  bool MaxGonePercent = false;
  std::string MaxGoneText;     // the value as given, for the message
  bool KeepGoing = false;      // a listing that cannot be opened ends its pair only
  int Backups = 1;             // backup generations kept: BAK, then B01, B02, ...
  bool SkipUnchanged = false;  // a copy equal to the listing does not replace it
  bool Restore = false;        // exchange each listing with its newest backup
  bool Plain = false;          // console lines for logs: LF ends, no padding
  bool AddUnlisted = false;    // unlisted files get an entry
  bool Update = false;         // kept entries get the size and date on disk
};

// How the run opens the files it would change: a dry run only looks, yet
// meets the refusals and locks of a real run.
inline std::uint8_t FileAccess(const RunSettings& settings) {
  return settings.DryRun ? kLookingOnly : AccessCode;
}

// The project's version, as --version and the report name it.
extern const char kVersion[];

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_SETTINGS_H_
