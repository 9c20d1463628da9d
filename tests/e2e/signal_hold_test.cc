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
#include <vector>

#include "support/harness.h"
#include "support/strace.h"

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
  for (int signal_number : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    ScratchDir scratch;
    mkdir((scratch / "files").c_str(), 0755);
    WriteFile(scratch / "files/A.ZIP", "");
    WriteFile(scratch / "DIR30", kListing);
    // strace 6.1 delivers injected signals only without seccomp.
    const std::vector<std::string> injections = {
        "link:error=EPERM", "rename:signal=" + std::to_string(signal_number) + ":when=1"};
    RunResult run = RunWrapped(scratch.path, Strace(injections, false), {"files", "DIR30"});
    EXPECT_EQ(run.status, 128 + signal_number) << run.out;
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
    ASSERT_TRUE(FileExists(scratch / "DIR30")) << "the listing's name stands empty";
    EXPECT_EQ(ReadFile(scratch / "DIR30"), kCleaned);
    EXPECT_EQ(ReadFile(scratch / "DIR30.BAK"), kListing);
  }
}

// A board of two pairs in the scratch directory, the current one: DIR1 and
// DIR2 each lose B.ZIP.
void TwoPairs(const ScratchDir& scratch) {
  mkdir((scratch / "files").c_str(), 0755);
  WriteFile(scratch / "files/A.ZIP", "");
  WriteFile(scratch / "DIR1", kListing);
  WriteFile(scratch / "DIR2", kListing);
  WriteFile(scratch / "PAIRS", "FILES DIR1\r\nFILES DIR2\r\n");
}

// A hangup ignored when the run started (nohup) stays ignored: the run goes
// on through every pair. strace sends SIGHUP as the first copy is synced,
// outside any replacement.
TEST(SignalHold, AHangupIgnoredFromTheStartStaysIgnored) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir scratch;
  TwoPairs(scratch);
  std::vector<std::string> wrapper = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""};
  for (const std::string& arg : Strace({"fsync:signal=SIGHUP:when=1"}, false)) {
    wrapper.push_back(arg);
  }
  RunResult run = RunWrapped(scratch.path, wrapper, {"@PAIRS"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kBanner) + "Working On:  LstPrune FILES DIR1\r\n" +
                         "Working On:  LstPrune FILES DIR2\r\n");
  EXPECT_EQ(ReadFile(scratch / "DIR1"), kCleaned);
  EXPECT_EQ(ReadFile(scratch / "DIR2"), kCleaned);
}

}  // namespace
}  // namespace lstprune::testing
