// The command tail that a DOS program would have been given, rebuilt from the
// arguments that Linux hands over already split.
#ifndef LSTPRUNE_HOST_COMMAND_TAIL_H_
#define LSTPRUNE_HOST_COMMAND_TAIL_H_

#include <string>

namespace lstprune::host {

// Joins the arguments with single blanks; an argument that is empty or holds
// a blank or a double quote becomes a quoted part with its quotes doubled, so
// that splitting gives the shell's words back.
std::string CommandTail(int argc, const char* const* argv);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_COMMAND_TAIL_H_
