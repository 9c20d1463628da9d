// The run's settings from lstprune's own long options. The DOS options stay
// in the run state; these come on top and are all off by default, so that a
// DOS command line behaves as it always did.
#ifndef LSTPRUNE_CLEANER_SETTINGS_H_
#define LSTPRUNE_CLEANER_SETTINGS_H_

#include <string>
#include <vector>

namespace lstprune {

struct RunSettings {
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
  bool Plain = false;          // console lines end in LF alone, error texts unpadded
  bool AddUnlisted = false;    // unlisted files get an entry at the end of the copy
  bool Update = false;         // entries get their file's size and date as on disk
};

extern RunSettings Settings;

// The project's version, as --version and the report name it.
extern const char kVersion[];

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_SETTINGS_H_
