#include "host/keyboard.h"

#include "host/console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace lstprune::host {

namespace {

// Everything here may run in a signal handler as well as in the run itself,
// so it keeps to async-signal-safe calls. The run's own calls hold SIGCONT
// (whose handler puts the settings back) while they change this state.

// Standard input is a terminal that the run looks at.
volatile std::sig_atomic_t looking = 0;
// The settings the terminal had before the run changed them are known, and
// the terminal may hold the run's settings: they go back on the way out.
volatile std::sig_atomic_t saved = 0;
struct termios saved_settings;
struct termios run_settings;

// A job in the background may neither change nor read its terminal: the
// system would stop it. A terminal that is not ours to control has no such rule.
bool InBackground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground != -1 && foreground != getpgrp();
}

bool RunSettingsInForce() {
  struct termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
  return (now.c_lflag & (ICANON | ECHO)) == 0 && now.c_cc[VMIN] == 0 && now.c_cc[VTIME] == 0;
}

// Puts the run's settings on the terminal when the run is in the foreground:
// after a stop the shell has put its own back. The first time, the settings
// found are kept for the way out.
void ApplyRunSettings() {
  if (!looking || InBackground()) return;
  if (!saved) {
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
    run_settings = saved_settings;
    // Without these settings a read would wait for a whole line: no look then.
    run_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    run_settings.c_cc[VMIN] = 0;
    run_settings.c_cc[VTIME] = 0;
    saved = 1;  // before the change: a signal that ends the run now restores
  } else if (RunSettingsInForce()) {
    return;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &run_settings);
}

// Holds `signals` for its lifetime.
class Holding {
 public:
  explicit Holding(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~Holding() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  sigset_t previous_;
};

// Takes every byte that is waiting. poll() first: in the shell's line mode a
// read would wait for a whole line. With SIGTTIN held, a read from the
// background fails instead of stopping the run.
std::string TakeWaitingBytes() {
  std::string waiting;
  char bytes[256];
  for (;;) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) break;
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    waiting.append(bytes, static_cast<std::size_t>(n));
  }
  return waiting;
}

bool IsFinalByte(char c) {
  return c >= 0x40 && c <= 0x7e;
}
bool IsParameterByte(char c) {
  return c >= 0x20 && c <= 0x3f;
}

}  // namespace

void TerminalSetup() {
  if (looking || !isatty(STDIN_FILENO)) return;
  Holding hold({SIGCONT});
  looking = 1;
  ApplyRunSettings();
  static bool registered = false;
  if (!registered) std::atexit(TerminalRestore);
  registered = true;
}

void TerminalResume() {
  ApplyRunSettings();
}

void TerminalRestore() {
  Holding hold({SIGCONT});
  looking = 0;
  // In the background the terminal is the shell's: it has its own settings back.
  if (saved && !InBackground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  saved = 0;
}

bool HoldsLoneEsc(const char* bytes, int count) {
  const char kEsc = 27;
  bool lone = false;
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != kEsc) continue;
    int at = i + 1;
    if (at < count && (bytes[at] == 'O' || bytes[at] == '[')) {
      // SS3 takes one final byte; CSI parameters and intermediates first.
      if (bytes[at++] == '[') {
        while (at < count && IsParameterByte(bytes[at])) ++at;
      }
      if (at == count || IsFinalByte(bytes[at])) {
        i = at;  // a whole sequence, or one whose end has not come yet
      } else {
        i = at - 1;  // broken off: what follows counts on its own
      }
      continue;
    }
    lone = true;
  }
  return lone;
}

bool EscWaiting() {
  if (!looking) return false;
  // What the run has said so far is out before it looks at the keyboard.
  FlushStdout();
  Holding hold({SIGCONT, SIGTTIN});
  if (InBackground()) return false;
  ApplyRunSettings();  // the shell may have put its own back without a stop
  // All of it first: a sequence may be split between two reads.
  std::string waiting = TakeWaitingBytes();
  return HoldsLoneEsc(waiting.data(), static_cast<int>(waiting.size()));
}

}  // namespace lstprune::host
