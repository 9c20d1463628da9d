// Puts the cleaned copy in the listing's place, keeping the old listing as
// its BAK backup unless told not to.
//
// What is on disk after each step, with hard links (L the listing's name, B
// its backup name, T the copy, held open and locked since it was made; "s"
// marks a step whose effect is synced before the next one counts on it):
//
//   step                             L        B        T
//   start                            old      older    copy
//   copy written, mode and owner     old      older    copy (s: fsync)
//   (--backups=N) older generations  old      -        copy   B01.. each one older
//   backup linked                    old      old      copy
//   copy renamed onto L              copy     old      -
//   run ends                         copy     old      -      (s: directories)
//
// At every moment L holds a whole listing, the old one or the copy. Without
// hard links the backup is made by rename (L is missing until the copy's
// rename, which a failure undoes by renaming B back). Across file systems the
// copy is first copied beside the listing and synced, and that helper file is
// what the rename puts in place; a backup across file systems is a synced
// copy renamed onto B. /NOBACKUP leaves out the backup steps. Directories are
// synced once each as the run ends, or as a signal ends it.
#ifndef LSTPRUNE_CLEANER_REPLACE_LISTING_H_
#define LSTPRUNE_CLEANER_REPLACE_LISTING_H_

#include <string>

#include "cleaner/pair.h"
#include "cleaner/settings.h"
#include "host/files.h"
#include "services/text.h"

namespace lstprune {

// The backup name of a listing: the extension, or the end of the name, gives
// way to BAK. The dot is looked for in the file-name part only. Returns false
// when the 63-character field cut the BAK off.
bool FormBackupName(Text listing, NameField* backup_name);

// The listing as the pair opened it.
struct ListingToReplace {
  std::string path;      // its host path, resolved when it was opened
  int fd = -1;           // the old listing, open (and locked) since then
  host::FileStamp read;  // what it was when the scan began
  std::string file;      // filled in: the file itself, where `path` is a link
};

// Replaces the pair's listing by the synced temporary file at `temp_path`,
// which this run holds open as `temp_fd`. Every failing step writes its own
// console line; at every moment the listing's name holds a whole listing. A
// listing that changed since it was read is left as it was. Returns whether
// the copy took the listing's place and stays there.
bool ReplaceListing(const Pair& pair, const RunSettings& settings, ListingToReplace listing,
                    const std::string& temp_path, int temp_fd);

// Syncs the directories in which listings were replaced (and backups made),
// once each, as the run ends: a rename lasts once its directory is synced. A
// directory that cannot be synced gets the error line of a failed rename.
void SyncReplacedDirectories();

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_REPLACE_LISTING_H_
