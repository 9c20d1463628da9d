// Runs the built program under strace: to fail or interrupt chosen system
// calls, and to see which calls a run makes.
#ifndef LSTPRUNE_TESTS_SUPPORT_STRACE_H_
#define LSTPRUNE_TESTS_SUPPORT_STRACE_H_

#include <string>
#include <vector>

#include "support/harness.h"

namespace lstprune::testing {

extern const char kStrace[];  // "/usr/bin/strace"

// The environment entry that turns the sanitizers' leak check off, keeping
// every other option as set.
std::string NoLeakCheck();

// A wrapper for RunWrapped that injects each of `injections` (strace's
// inject= values, e.g. "fsync:error=EIO:when=2"). With `seccomp`, strace
// stops the program only at the injected calls, which is much faster; but
// strace 6.1 does not deliver injected signals under it, so runs that inject
// signals must pass false. With `only_path`, only the calls on that file are
// traced and counted (strace -P), so that "when=" counts those alone.
std::vector<std::string> Strace(const std::vector<std::string>& injections, bool seccomp,
                                const std::string& only_path = "");

// Whether strace is there and may trace the program.
bool StraceWorks();

// One system call of a traced run, with its number among the calls of its name.
struct Call {
  std::string name;
  int occurrence = 0;
  std::string line;
  // The first argument and the third (a descriptor and a size, for reads and
  // writes), as written in the trace.
  std::string first, third;
};

struct Traced {
  RunResult run;
  std::vector<Call> calls;
};

// Runs the program with `args` in `cwd` and records its file and descriptor
// calls; `injection`, when not empty, is injected as in Strace().
Traced Trace(const std::string& cwd, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}, const std::string& injection = "");

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_SUPPORT_STRACE_H_
