// What only the fuzz targets need: a check that aborts, so that libFuzzer
// keeps the input. Their scratch directory and file helpers are
// support/test_dir.h, the reference line reader support/reference_reader.h.
#ifndef LSTPRUNE_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define LSTPRUNE_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <string_view>

namespace lstprune::testing {

// Reports the broken invariant and aborts.
[[noreturn]] void Fail(const char* what, std::string_view detail = {});
#define FUZZ_CHECK(cond, detail)                           \
  do {                                                     \
    if (!(cond)) ::lstprune::testing::Fail(#cond, detail); \
  } while (0)

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_FUZZ_FUZZ_SUPPORT_H_
