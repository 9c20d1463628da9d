#include "services/console.h"

#include <cstdlib>

#include "host/console.h"
#include "services/error_state.h"
#include "services/report.h"

namespace lstprune {

namespace {

bool error_line_written = false;
bool failure_written = false;
bool on_terminal = false;

bool IsControl(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return (byte < 32 && c != '\r' && c != '\n') || byte == 127;
}

}  // namespace

void ConsoleStart() {
  on_terminal = host::StdoutIsTerminal();
  // Into a file or a pipe, lines go out in blocks: a write per line would
  // cost more than cleaning the line.
  if (!on_terminal) {
    host::GatherStdout();
    std::atexit(host::FlushStdout);
  }
}

std::string ShownOnTerminal(Text text) {
  std::string shown(text);
  for (char& c : shown) {
    if (IsControl(c)) c = '?';
  }
  return shown;
}

void ConsoleWrite(Text text) {
  if (on_terminal) {
    for (char c : text) {
      if (!IsControl(c)) continue;
      std::string shown = ShownOnTerminal(text);
      host::WriteStdout(shown.data(), shown.size());
      return;
    }
  }
  host::WriteStdout(text.data(), text.size());
}

void ConsoleWrite(std::initializer_list<Text> parts) {
  if (on_terminal) return ConsoleWrite(Join(parts));
  host::WriteStdout(parts);
}

void ErrorLineWrite(Text text) {
  error_line_written = true;
  ConsoleWrite(text);
  RecordErrorLine(text);
}

void WriteErrorLine(Text literal) {
  ErrorLineWrite(Join({literal, ErrorText.value(), kCrLf}));
}

void WriteErrorLine(Text literal, Text name) {
  ErrorLineWrite(Join({literal, name, ": ", ErrorText.value(), kCrLf}));
}

void WriteWarning(Text text) {
  std::string line = Join({"lstprune: ", text, "\n"});
  host::WriteStderr(line.data(), line.size());
}

void WriteFailure(Text text) {
  failure_written = true;
  WriteWarning(text);
}

bool FailureWritten() {
  return failure_written;
}

bool ErrorLineWritten() {
  return error_line_written;
}

}  // namespace lstprune
