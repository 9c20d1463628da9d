// Into a file or a pipe, console lines go out in blocks; yet standard output
// and standard error keep the order in which the program wrote them, and
// nothing written is lost when a signal ends the run.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/strace.h"
#include "support/trace.h"

namespace lstprune::testing {
namespace {

const char kListing[] =
    "GAME.ZI      1  here\r\n"
    "GONE.ZIP     1  gone\r\n";

TEST(ConsoleBlocks, StandardErrorComesInItsPlace) {
  ScratchDir dir;
  const std::string deep(52, 'd');  // GONE.ZIP does not fit 63 characters there
  mkdir((dir / deep).c_str(), 0755);
  WriteFile(dir / (deep + "/game.zi"), "");
  WriteFile(dir / "DIR30", kListing);
  // Both streams into one file: the warning after the lines that came first.
  RunResult run = RunWrapped(dir.path, {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"},
                             {"C:\\" + deep, "C:\\DIR30"}, {"LSTPRUNE_DRIVES=C=" + dir.path});
  const std::string shown = "C:\\" + std::string(52, 'D');
  EXPECT_EQ(run.out, std::string(kBanner) + "Keeping: " + shown + "\\GAME.ZI\r\n" +
                         "Keeping: " + shown + "\\GONE.ZI\r\n" +
                         "lstprune: C:\\DIR30: 1 entry kept untested: its path does not fit 63 "
                         "characters; map a shorter drive with LSTPRUNE_DRIVES\n");
}

TEST(ConsoleBlocks, ASignalThatEndsTheRunLetsTheLinesOut) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir dir;
  mkdir((dir / "FILES").c_str(), 0755);
  WriteFile(dir / "FILES/GAME.ZI", "");
  for (const char* listing : {"DIR1", "DIR2", "DIR3"}) WriteFile(dir / listing, kListing);
  WriteFile(dir / "PAIRS.LST", "FILES DIR1\r\nFILES DIR2\r\nFILES DIR3\r\n");
  // SIGTERM at the second pair's sync of its copy (the first pair synced its
  // copy; directories are synced as the run ends).
  Traced dry = Trace(dir.path, {"@PAIRS.LST"});
  std::size_t second_sync =
      FindMoment(dry.calls, RolesIn(dir.path, {"DIR1", "DIR2", "DIR3"}), Moment::kCopySynced, 2);
  ASSERT_LT(second_sync, dry.calls.size());
  for (const char* listing : {"DIR1", "DIR2", "DIR3"}) WriteFile(dir / listing, kListing);
  RunResult run =
      RunWrapped(dir.path, Strace({InjectionAt(dry.calls[second_sync], "signal=SIGTERM")}, false),
                 {"@PAIRS.LST"});
  EXPECT_EQ(run.status, 128 + 15);
  EXPECT_EQ(run.out, std::string(kBanner) + "Working On:  LstPrune FILES DIR1\r\n" +
                         "Working On:  LstPrune FILES DIR2\r\n");
}

}  // namespace
}  // namespace lstprune::testing
