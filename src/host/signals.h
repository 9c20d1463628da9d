// Ctrl-C, SIGTERM and SIGHUP end the run at once, except while a listing is
// being replaced.
#ifndef LSTPRUNE_HOST_SIGNALS_H_
#define LSTPRUNE_HOST_SIGNALS_H_

namespace lstprune::host {

// Ends the run with status 128 + signal and the terminal restored; a closed
// pipe on standard output is ignored.
void InstallSignalHandlers();
// Between these two, the signals wait; one that came in ends the run at
// ReleaseSignals.
void HoldSignals();
void ReleaseSignals();

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_SIGNALS_H_
