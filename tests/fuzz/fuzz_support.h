// What the fuzz targets share: a scratch directory per process, file helpers,
// and a check that aborts (so that libFuzzer keeps the input). The reference
// line reader they hold the real one against is support/reference_reader.h.
#ifndef LSTPRUNE_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define LSTPRUNE_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lstprune::testing {

// Reports the broken invariant and aborts.
[[noreturn]] void Fail(const char* what, std::string_view detail = {});
#define FUZZ_CHECK(cond, detail)                           \
  do {                                                     \
    if (!(cond)) ::lstprune::testing::Fail(#cond, detail); \
  } while (0)

// A directory made once per process under $TMPDIR (else /dev/shm or /tmp), removed with
// everything in it when the process ends normally.
const std::string& ScratchPath();

void WriteBytes(const std::string& path, std::string_view bytes);
// The file's bytes; *exists tells whether it could be opened at all.
std::string ReadBytes(const std::string& path, bool* exists = nullptr);
void RemoveTree(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

// Changes into a directory for the lifetime of the object and back again.
struct InDir {
  explicit InDir(const std::string& dir);
  ~InDir();
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;
  int saved = -1;
};

std::string Printable(std::string_view bytes);

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_FUZZ_FUZZ_SUPPORT_H_
