// Directory syncs gathered for the end of the run. A rename lasts once its
// directory is synced; it need not be synced at once, and a run over many
// listings in one directory then syncs that directory once, not for each.
#ifndef LSTPRUNE_HOST_DIRECTORY_SYNC_H_
#define LSTPRUNE_HOST_DIRECTORY_SYNC_H_

#include <string>
#include <vector>

#include "host/codes.h"

namespace lstprune::host {

// Remembers the directory that holds `path` for a sync before the run ends.
// Call it with signals held: a signal that ends the run syncs the directories
// remembered by then.
void SyncParentLater(const std::string& path);

// Syncs every directory remembered and forgets them. Returns ok, or the
// status of the first sync that failed; *failed gets the directories whose
// sync failed.
Status SyncWaitingDirectories(std::vector<std::string>* failed);

// The same for a signal handler that ends the run: takes and frees no memory.
void SyncWaitingDirectoriesOnSignal();

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_DIRECTORY_SYNC_H_
