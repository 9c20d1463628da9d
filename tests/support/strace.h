// Runs the built program under strace: to fail or interrupt chosen system
// calls, and to see which calls a run makes.
#ifndef LSTPRUNE_TESTS_SUPPORT_STRACE_H_
#define LSTPRUNE_TESTS_SUPPORT_STRACE_H_

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/trace.h"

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

// A system call of a traced run (see support/trace.h).
using Call = Op;

struct Traced {
  RunResult run;
  std::vector<Op> calls;
};

// Runs the program with `args` in `cwd` and records its file and descriptor
// calls, with the paths of descriptors and whole strings; `injections`, when
// given, are injected as in Strace().
Traced Trace(const std::string& cwd, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {},
             const std::vector<std::string>& injections = {});

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_SUPPORT_STRACE_H_
