// Console output: every line is composed whole by its caller, carries its own
// CR LF, and is written in one call.
#ifndef LSTPRUNE_SERVICES_CONSOLE_H_
#define LSTPRUNE_SERVICES_CONSOLE_H_

#include "services/text.h"

namespace lstprune {

// Writes the text's bytes, exactly and all of them, before returning.
void ConsoleWrite(Text text);
// Writes an error line and remembers that one was written (the exit status).
void ErrorLineWrite(Text text);
bool ErrorLineWritten();

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_CONSOLE_H_
