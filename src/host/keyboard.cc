#include "host/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace lstprune::host {

namespace {

// Set while the terminal holds our settings; the signal handlers read it.
volatile std::sig_atomic_t saved = 0;
struct termios saved_settings;

// A job in the background may neither change nor read its terminal: the
// system would stop it. A terminal that is not ours to control has no such rule.
bool InBackground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground != -1 && foreground != getpgrp();
}

bool IsFinalByte(char c) {
  return c >= 0x40 && c <= 0x7e;
}
bool IsParameterByte(char c) {
  return c >= 0x20 && c <= 0x3f;
}

}  // namespace

void TerminalSetup() {
  if (saved || !isatty(STDIN_FILENO) || InBackground() ||
      tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
    return;
  }
  struct termios raw = saved_settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Without these settings a read would wait for a whole line: no look then.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  saved = 1;
  static bool registered = false;
  if (!registered) std::atexit(TerminalRestore);
  registered = true;
}

// Only async-signal-safe calls: the signal handlers use it too.
void TerminalRestore() {
  if (saved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    saved = 0;
  }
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
  if (!saved || InBackground()) return false;
  // All of it first: a sequence may be split between two reads.
  std::string waiting;
  char bytes[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) break;
    waiting.append(bytes, static_cast<std::size_t>(n));
  }
  return HoldsLoneEsc(waiting.data(), static_cast<int>(waiting.size()));
}

}  // namespace lstprune::host
