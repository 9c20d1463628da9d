// Every signal that can be held waits while a listing is being replaced, and
// takes its effect once the listing is in place. Without hard links the backup
// is made by renaming the listing away: a signal that ended the run there
// would leave the listing's name empty. strace fails link() as such a file
// system does, and sends the signal as the program enters that rename.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/harness.h"
#include "support/strace.h"
#include "support/trace.h"

namespace lstprune::testing {
namespace {

const char kListing[] =
    "A.ZIP        100  01-01-95  First file\r\n"
    "B.ZIP        200  01-01-95  Gone file\r\n";
const char kCleaned[] = "A.ZIP        100  01-01-95  First file\r\n";

TEST(SignalHold, SignalDuringBackupRenameWaitsForTheReplacement) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
  const auto area = [](const ScratchDir& scratch) {
    mkdir((scratch / "files").c_str(), 0755);
    WriteFile(scratch / "files/A.ZIP", "");
    WriteFile(scratch / "DIR30", kListing);
  };
  // The rename that makes the backup where there are no hard links.
  Op backup_rename;
  {
    ScratchDir scratch;
    area(scratch);
    Traced dry = Trace(scratch.path, {"files", "DIR30"}, {}, {"link,linkat:error=EPERM"});
    std::size_t at =
        FindMoment(dry.calls, RolesIn(scratch.path, {"DIR30"}), Moment::kBackupRenamed);
    ASSERT_LT(at, dry.calls.size());
    backup_rename = dry.calls[at];
  }
  for (int signal_number : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    ScratchDir scratch;
    area(scratch);
    // strace 6.1 delivers injected signals only without seccomp.
    const std::vector<std::string> injections = {
        "link,linkat:error=EPERM",
        InjectionAt(backup_rename, "signal=" + std::to_string(signal_number))};
    RunResult run = RunWrapped(scratch.path, Strace(injections, false), {"files", "DIR30"});
    EXPECT_EQ(run.status, 128 + signal_number) << run.out;
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
    ASSERT_TRUE(FileExists(scratch / "DIR30")) << "the listing's name stands empty";
    EXPECT_EQ(ReadFile(scratch / "DIR30"), kCleaned);
    EXPECT_EQ(ReadFile(scratch / "DIR30.BAK"), kListing);
  }
}

}  // namespace
}  // namespace lstprune::testing
