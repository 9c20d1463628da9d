// The run state: the pair and the run's settings, set by the front end and
// read by the cleaner.
#ifndef LSTPRUNE_CLEANER_RUN_STATE_H_
#define LSTPRUNE_CLEANER_RUN_STATE_H_

#include "services/text.h"

namespace lstprune {

// The pair's directory (upper case, no trailing backslash) and listing file.
extern NameField Directory;
extern NameField Listing;
extern bool OpenTest;    // "/32": presence is tested by opening the file
extern bool NoBackup;    // "/NOBACKUP": the old listing is not kept
extern bool NoticeMode;  // "/Msg": an absent entry becomes a notice line
extern bool BatchRun;    // a list run: no per-entry lines
// A directory list record with a blank directory field names no directory at
// all; an empty Directory otherwise means the root.
extern bool NoDirectory;

// Removes one backslash from the end of Directory (trailing blanks
// disregarded): the cleaner adds its own before each file name.
void DropTrailingBackslash();

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_RUN_STATE_H_
