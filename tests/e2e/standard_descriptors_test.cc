// A run started with standard descriptors closed (some cron wrappers and
// daemons do that) must not write its console lines into a file it opens in
// their place: it leaves the same files as a run with all three open.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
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

// Where /dev/null cannot be opened for writing (a container that mounts it
// read-only), a closed descriptor is still filled, with one that takes no
// bytes: neither the console nor standard error lands in the listing or the
// list. The wrapper makes /dev/null a read-only file in a mount namespace of
// its own; where the system allows no such namespace, the test is skipped.
TEST(StandardDescriptors, ClosedOnesTakeNoLinesWhereDevNullCannotBeOpened) {
  ScratchDir place;
  WriteFile(place / "null", "");
  const std::string hide =
      "mount --bind '" + place / "null" + "' /dev/null && mount -o remount,ro,bind /dev/null && ";
  const std::vector<std::string> unshare = {"unshare", "--user",  "--map-root-user",
                                            "--mount", "/bin/sh", "-c"};
  if (std::system(("unshare --user --map-root-user --mount /bin/sh -c \"" + hide +
                   "! true >/dev/null\" 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "no mount namespace of our own here";
  }
  // A directory without files: a warning goes to standard error in the
  // middle of the scan, and standard output is written out before it.
  auto make_area = [](const ScratchDir& scratch) {
    MakeArea(scratch);
    unlink((scratch / "files/A.ZIP").c_str());
    mkdir((scratch / "files/sub").c_str(), 0755);
  };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"files", "DIR30"},
                                               std::vector<std::string>{"--summary", "@PAIRS"}}) {
    ScratchDir normal;
    make_area(normal);
    ASSERT_EQ(RunProgram(normal.path, args).status, 0);
    const auto expected = Snapshot(normal.path);
    for (const char* closing : {">&-", "2>&-", "<&- >&- 2>&-"}) {
      SCOPED_TRACE(args[0] + " " + closing);
      ScratchDir scratch;
      make_area(scratch);
      std::vector<std::string> wrapper = unshare;
      wrapper.push_back(hide + "exec \"$0\" \"$@\" " + closing);
      RunResult run = RunWrapped(scratch.path, wrapper, args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(Snapshot(scratch.path), expected);
    }
  }
}

}  // namespace
}  // namespace lstprune::testing
