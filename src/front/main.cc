// lstprune: removes, or marks, the entries of PCBoard file listings whose
// files are no longer on disk.
#include "cleaner/clean_listing.h"
#include "front/command_line.h"
#include "front/dir_list.h"
#include "front/pair_list.h"
#include "host/command_tail.h"
#include "host/console.h"
#include "host/keyboard.h"
#include "host/names.h"
#include "host/signals.h"
#include "services/console.h"

int main(int argc, char** argv) {
  using namespace lstprune;
  // First: a closed standard output must not become the first file opened.
  host::OpenClosedStandardDescriptors();
  ConsoleStart();
  host::InstallSignalHandlers();
  host::LoadDriveMap();
  WriteBanner();
  RunMode mode = ReadCommandLine(host::CommandTail(argc, argv));
  switch (mode) {
    case RunMode::kUsage:
    case RunMode::kHelp:
      WriteUsage();
      return mode == RunMode::kUsage ? 2 : 0;
    case RunMode::kSinglePair:
      host::TerminalSetup();
      (void)CleanListing();
      break;
    case RunMode::kPairList:
      host::TerminalSetup();
      RunPairList();
      break;
    case RunMode::kDirectoryList:
      host::TerminalSetup();
      RunDirectoryList();
      break;
  }
  host::TerminalRestore();
  return ErrorLineWritten() ? 1 : 0;
}
