// Puts the cleaned copy in the listing's place, keeping the old listing as
// its BAK backup unless told not to.
#ifndef LSTPRUNE_CLEANER_REPLACE_LISTING_H_
#define LSTPRUNE_CLEANER_REPLACE_LISTING_H_

#include <string>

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

// Replaces the listing by the synced temporary file at `temp_path`, which
// this run holds open as `temp_fd`. Every failing step writes its own console
// line; at every moment the listing's name holds a whole listing. A listing
// that changed since it was read is left as it was. Returns whether the copy
// took the listing's place and stays there.
bool ReplaceListing(ListingToReplace listing, const std::string& temp_path, int temp_fd);

// Syncs the directories in which listings were replaced (and backups made),
// once each, as the run ends: a rename lasts once its directory is synced. A
// directory that cannot be synced gets the error line of a failed rename.
void SyncReplacedDirectories();

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_REPLACE_LISTING_H_
