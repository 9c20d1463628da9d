#include "support/strace.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "support/test_dir.h"

namespace lstprune::testing {

const char kStrace[] = "/usr/bin/strace";

// Sanitizer leak checks do not work under ptrace: strace sets the traced
// program's options with them off.
std::string NoLeakCheck() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr ? asan : "";
  return "ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") + "detect_leaks=0";
}

std::vector<std::string> Strace(const std::vector<std::string>& injections, bool seccomp,
                                const std::string& only_path) {
  std::vector<std::string> wrapper = {kStrace, "-f", "-qq", "-o", "/dev/null", "-E", NoLeakCheck()};
  if (!only_path.empty()) wrapper.insert(wrapper.end(), {"-P", only_path});
  if (seccomp) {
    std::string names;
    for (const std::string& injection : injections) {
      names += (names.empty() ? "" : ",") + injection.substr(0, injection.find(':'));
    }
    if (!names.empty()) wrapper.insert(wrapper.end(), {"--seccomp-bpf", "-e", "trace=" + names});
  }
  for (const std::string& injection : injections) {
    wrapper.insert(wrapper.end(), {"-e", "inject=" + injection});
  }
  return wrapper;
}

bool StraceWorks() {
  if (access(kStrace, X_OK) != 0) return false;
  ScratchDir scratch;
  return RunWrapped(scratch.path, Strace({}, false), {"?"}).status == 0;
}

Traced Trace(const std::string& cwd, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& injection) {
  ScratchDir log_dir;
  std::string log = log_dir / "trace";
  std::vector<std::string> wrapper = {
      kStrace, "-f", "-qq", "-o", log, "-E", NoLeakCheck(), "-e", "trace=%file,%desc"};
  if (!injection.empty()) wrapper.insert(wrapper.end(), {"-e", "inject=" + injection});
  Traced traced;
  traced.run = RunWrapped(cwd, wrapper, args, env);
  std::map<std::string, int> seen;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    std::size_t paren = line.find('(', at);
    if (at == std::string::npos || paren == std::string::npos) continue;
    Call call;
    call.name = line.substr(at, paren - at);
    if (call.name.empty() ||
        call.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;
    }
    call.occurrence = ++seen[call.name];
    call.line = line;
    // Arguments before any quoted text hold no commas; after it, the size
    // follows the closing quote (and strace's "..." mark).
    std::size_t comma = line.find(',', paren);
    if (comma != std::string::npos) call.first = line.substr(paren + 1, comma - paren - 1);
    std::size_t quote = line.rfind("\", ");
    if (quote == std::string::npos) quote = line.rfind("\"..., ");
    if (quote != std::string::npos) {
      std::size_t start = line.find(", ", quote) + 2;
      call.third = line.substr(start, line.find(',', start) - start);
    }
    traced.calls.push_back(call);
  }
  return traced;
}

}  // namespace lstprune::testing
