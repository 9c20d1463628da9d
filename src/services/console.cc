#include "services/console.h"

#include "host/console.h"

namespace lstprune {

namespace {
bool error_line_written = false;
}  // namespace

void ConsoleWrite(Text text) {
  host::WriteStdout(text.data(), text.size());
}

void ErrorLineWrite(Text text) {
  error_line_written = true;
  ConsoleWrite(text);
}

bool ErrorLineWritten() {
  return error_line_written;
}

}  // namespace lstprune
