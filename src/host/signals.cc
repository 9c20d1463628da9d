#include "host/signals.h"

#include <signal.h>
#include <unistd.h>

#include "host/keyboard.h"

namespace lstprune::host {

namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void EndRun(int signal_number) {
  TerminalRestore();
  _exit(128 + signal_number);
}

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = EndRun;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void HoldSignals() {
  sigset_t set = EndingSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseSignals() {
  sigset_t set = EndingSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace lstprune::host
