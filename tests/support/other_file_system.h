// A scratch directory on a second file system, for listings that cannot be
// renamed onto from the current directory.
#ifndef LSTPRUNE_TESTS_SUPPORT_OTHER_FILE_SYSTEM_H_
#define LSTPRUNE_TESTS_SUPPORT_OTHER_FILE_SYSTEM_H_

#include <string>

namespace lstprune::testing {

// A fresh directory under /dev/shm, removed with everything in it when the
// object goes away; `path` is "" when /dev/shm is missing or lies on the same
// file system as the temporary directory.
struct OtherFileSystem {
  OtherFileSystem();
  ~OtherFileSystem();
  OtherFileSystem(const OtherFileSystem&) = delete;
  OtherFileSystem& operator=(const OtherFileSystem&) = delete;
  std::string path;
};

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_SUPPORT_OTHER_FILE_SYSTEM_H_
