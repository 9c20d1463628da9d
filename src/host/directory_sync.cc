#include "host/directory_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "host/paths.h"
#include "host/signals.h"

namespace lstprune::host {

namespace {

// Few: listings of a board mostly share one directory or a handful.
std::vector<std::string> waiting;

bool SyncDirectory(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

void SyncParentLater(const std::string& path) {
  std::string dir = ParentOf(path);
  if (std::find(waiting.begin(), waiting.end(), dir) == waiting.end()) waiting.push_back(dir);
}

ErrorNumber SyncWaitingDirectories(std::vector<std::string>* failed) {
  // A signal handler walks the same list.
  SignalHold hold;
  ErrorNumber code = 0;
  for (const std::string& dir : waiting) {
    if (SyncDirectory(dir.c_str())) continue;
    code = kAccessDenied;
    failed->push_back(dir);
  }
  waiting.clear();
  return code;
}

void SyncWaitingDirectoriesOnSignal() {
  for (const std::string& dir : waiting) (void)SyncDirectory(dir.c_str());
}

}  // namespace lstprune::host
