// Scratch directories and file helpers shared by the tests and the fuzzers.
#ifndef LSTPRUNE_TESTS_SUPPORT_TEST_DIR_H_
#define LSTPRUNE_TESTS_SUPPORT_TEST_DIR_H_

#include <string>
#include <string_view>
#include <vector>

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

// A directory made once per process under $TMPDIR (else /dev/shm or /tmp),
// removed with everything in it when the process ends normally: for fuzzers,
// which run one input after another in it.
const std::string& ScratchPath();

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
// The file's bytes, or "" with *exists false when it cannot be opened.
std::string ReadFile(const std::string& path, bool* exists);
bool FileExists(const std::string& path);
// Removes a file, or a directory with everything in it (read-only or not).
void RemoveTree(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);
// Bytes shown with everything but printable ASCII as \xHH.
std::string Printable(std::string_view bytes);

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
