// The hold on signals while a listing is being replaced.
#include "host/signals.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace lstprune::testing {
namespace {

bool Held(int signal_number) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, signal_number) == 1;
}

// Every signal that can be held waits, job control and real-time ones too;
// those that a fault raises in the program itself are never held.
TEST(SignalHold, HoldsAllButFaultSignalsAndNests) {
  ASSERT_FALSE(Held(SIGUSR1));
  {
    host::SignalHold hold;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGTSTP,
                  SIGCONT, SIGTTOU, SIGRTMIN, SIGRTMAX}) {
      EXPECT_TRUE(Held(s)) << s;
    }
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
      EXPECT_FALSE(Held(s)) << s;
    }
    { host::SignalHold inner; }
    EXPECT_TRUE(Held(SIGUSR1)) << "an inner hold ended the outer one";
  }
  EXPECT_FALSE(Held(SIGUSR1));
}

}  // namespace
}  // namespace lstprune::testing
