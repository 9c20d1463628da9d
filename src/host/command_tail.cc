#include "host/command_tail.h"

#include <string_view>

namespace lstprune::host {

std::string CommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (i > 1) tail += ' ';
    if (!arg.empty() && arg.find_first_of(" \"") == std::string_view::npos) {
      tail.append(arg);
      continue;
    }
    tail += '"';
    for (char c : arg) {
      if (c == '"') tail += '"';
      tail += c;
    }
    tail += '"';
  }
  return tail;
}

}  // namespace lstprune::host
