#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace lstprune::testing {

void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

}  // namespace lstprune::testing
