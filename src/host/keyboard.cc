#include "host/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace lstprune::host {

namespace {

bool saved = false;
struct termios saved_settings;

}  // namespace

void TerminalSetup() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  saved = true;
  struct termios raw = saved_settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  std::atexit(TerminalRestore);
}

// Only async-signal-safe calls: the signal handlers use it too.
void TerminalRestore() {
  if (saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

bool HoldsLoneEsc(const char* bytes, int count) {
  const char kEsc = 27;
  bool lone = false;
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != kEsc) continue;
    if (i + 1 < count && bytes[i + 1] == 'O') {
      i += 2;  // SS3: one final byte
    } else if (i + 1 < count && bytes[i + 1] == '[') {
      i += 2;  // CSI: parameters and intermediates, then one final byte
      while (i < count && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
             static_cast<unsigned char>(bytes[i]) <= 0x3f) {
        ++i;
      }
    } else {
      lone = true;
    }
  }
  return lone;
}

bool EscWaiting() {
  if (!saved) return false;
  bool lone = false;
  char bytes[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) break;
    if (HoldsLoneEsc(bytes, static_cast<int>(n))) lone = true;
  }
  return lone;
}

}  // namespace lstprune::host
