// The look at the keyboard for a waiting Esc, on a Linux terminal.
#ifndef LSTPRUNE_HOST_KEYBOARD_H_
#define LSTPRUNE_HOST_KEYBOARD_H_

namespace lstprune::host {

// When standard input is a terminal: no line editing and no echo for the run,
// so that keys wait to be looked at; signals stay on. Restored on every way
// out. A run in the background leaves the terminal's settings alone: the
// system would stop it for touching them.
void TerminalSetup();
// Async-signal-safe: the signal handlers use them.
void TerminalRestore();
// Puts the run's settings back after a stop (the shell has put its own back),
// when the run is in the foreground.
void TerminalResume();

// Takes every byte that is waiting, without waiting for any whatever mode the
// terminal is in, and tells whether a lone Esc was among them (not the start
// of an escape sequence such as an arrow key sends). Standard input that is no
// terminal is never read, nor a terminal while the run is in the background.
bool EscWaiting();

// Whether a run of waiting input bytes holds a lone Esc.
bool HoldsLoneEsc(const char* bytes, int count);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_KEYBOARD_H_
