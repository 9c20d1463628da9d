#include "support/strace.h"

#include <unistd.h>

#include <cstdlib>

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
             const std::vector<std::string>& env, const std::vector<std::string>& injections) {
  ScratchDir log_dir;
  std::string log = log_dir / "trace";
  std::vector<std::string> wrapper = {kStrace, "-f",          "-qq", "-y",
                                      "-s",    "1048576",     "-o",  log,
                                      "-E",    NoLeakCheck(), "-e",  "trace=%file,%desc"};
  for (const std::string& injection : injections) {
    wrapper.insert(wrapper.end(), {"-e", "inject=" + injection});
  }
  Traced traced;
  traced.run = RunWrapped(cwd, wrapper, args, env);
  traced.calls = ParseTrace(ReadFile(log), Canonical(cwd, "."));
  return traced;
}

}  // namespace lstprune::testing
