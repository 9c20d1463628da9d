// Scratch directories and file helpers shared by the tests.
#ifndef LSTPRUNE_TESTS_SUPPORT_TEST_DIR_H_
#define LSTPRUNE_TESTS_SUPPORT_TEST_DIR_H_

#include <string>

namespace lstprune::testing {

// A fresh directory under the system's temporary directory, removed (with
// everything in it) when the object goes away.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // The host path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Runs the test body with the current directory set to `dir`, then goes back.
struct InDirectory {
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  std::string previous;
};

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_SUPPORT_TEST_DIR_H_
