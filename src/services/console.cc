#include "services/console.h"

#include "host/console.h"
#include "services/error_state.h"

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

void WriteErrorLine(Text literal) {
  ErrorLineWrite(Join({literal, ErrorText.value(), kCrLf}));
}

void WriteErrorLine(Text literal, Text name) {
  ErrorLineWrite(Join({literal, name, ": ", ErrorText.value(), kCrLf}));
}

bool ErrorLineWritten() {
  return error_line_written;
}

}  // namespace lstprune
