#include "support/other_file_system.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_dir.h"

namespace lstprune::testing {

OtherFileSystem::OtherFileSystem() {
  ScratchDir here;
  struct stat shm, local;
  if (stat("/dev/shm", &shm) != 0 || stat(here.path.c_str(), &local) != 0 ||
      shm.st_dev == local.st_dev) {
    return;
  }
  std::string templ = "/dev/shm/lstprune-test-XXXXXX";
  if (mkdtemp(templ.data()) != nullptr) path = templ;
}

OtherFileSystem::~OtherFileSystem() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

}  // namespace lstprune::testing
