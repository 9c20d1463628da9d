// Console output: every line is composed whole by its caller, carries its own
// CR LF, and is written in one call.
#ifndef LSTPRUNE_SERVICES_CONSOLE_H_
#define LSTPRUNE_SERVICES_CONSOLE_H_

#include <string>

#include "services/text.h"

namespace lstprune {

// Decides, once for the run, whether the console is a terminal. On one,
// control bytes (names come from listings) are shown as '?' so that no listing
// can drive the terminal; into a file or a pipe every byte goes out as it is.
void ConsoleStart();

// Writes the text's bytes, exactly and all of them, before returning.
void ConsoleWrite(Text text);
// The same for a line given in parts: no string is made for it, except on a
// terminal.
void ConsoleWrite(std::initializer_list<Text> parts);
constexpr Text kCrLf = "\r\n";

// Writes an error line and remembers that one was written (the exit status).
void ErrorLineWrite(Text text);
// The error line of the current error: the literal, the error text, CR LF.
void WriteErrorLine(Text literal);
// One that names its file: literal, name, ": ", error text, CR LF. The name
// and ": " stand there even when the name is empty.
void WriteErrorLine(Text literal, Text name);
bool ErrorLineWritten();
// A message of the program's own, not of the DOS console: on standard error,
// "lstprune: " first and LF last, so that cron mails exactly these.
void WriteWarning(Text text);
// The same for a failure that no DOS line reports (a guard held a listing
// back, a restore without a backup): the run's exit status becomes 1.
void WriteFailure(Text text);
bool FailureWritten();

// The text as a terminal shows it: every byte below 32 but CR and LF, and
// 127, as '?'.
std::string ShownOnTerminal(Text text);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_CONSOLE_H_
