// A run started with standard descriptors closed (some cron wrappers and
// daemons do that) must not write its console lines into a file it opens in
// their place: it leaves the same files as a run with all three open.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace lstprune::testing {
namespace {

const char kListing[] =
    "HEADER  Test area\r\n"
    "A.ZIP        100  01-01-95  First file\r\n"
    "                            | more about A\r\n"
    "B.ZIP        200  01-01-95  Gone file\r\n";

void MakeArea(const ScratchDir& scratch) {
  mkdir((scratch / "files").c_str(), 0755);
  WriteFile(scratch / "files/A.ZIP", "");
  WriteFile(scratch / "DIR30", kListing);
  WriteFile(scratch / "PAIRS", "FILES DIR30\r\n");
}

TEST(StandardDescriptors, ClosedOnesTakeNoConsoleLines) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"files", "DIR30"}, std::vector<std::string>{"@PAIRS"}}) {
    ScratchDir normal;
    MakeArea(normal);
    ASSERT_EQ(RunProgram(normal.path, args).status, 0);
    const auto expected = Snapshot(normal.path);
    for (const char* closing : {">&-", "<&- >&-", "<&- >&- 2>&-"}) {
      SCOPED_TRACE(args[0] + " " + closing);
      ScratchDir scratch;
      MakeArea(scratch);
      const std::string script = std::string("exec \"$0\" \"$@\" ") + closing;
      RunResult run = RunWrapped(scratch.path, {"/bin/sh", "-c", script}, args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(Snapshot(scratch.path), expected);
    }
  }
}

}  // namespace
}  // namespace lstprune::testing
