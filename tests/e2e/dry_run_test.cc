// --dry-run: the console of the real run, line for line up to the end of
// each pair's scan, and nothing on disk changed: no file made, written,
// linked, renamed or removed, no mode, owner or time changed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/file_area.h"
#include "support/harness.h"
#include "support/strace.h"

namespace lstprune::testing {
namespace {

// Every name below `dir` (and the directory itself) with what a change would
// touch: type and mode, size, inode, links, owner, modification and change
// times, and a file's bytes or a link's target.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  auto add = [&](const std::filesystem::path& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    std::string state =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_ino) + " " + std::to_string(st.st_nlink) + " " +
        std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) state += " " + ReadFile(path);
    if (S_ISLNK(st.st_mode)) state += " -> " + std::filesystem::read_symlink(path).string();
    tree[std::filesystem::relative(path, dir).string()] = state;
  };
  add(dir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) add(entry.path());
  return tree;
}

std::string Record(const std::string& listing, const std::string& disk) {
  std::string record = listing;
  record.resize(30, ' ');
  record += disk;
  record.resize(96, ' ');
  return record;
}

// Drive C is the scratch directory; runs start in work/, where TEMP$$$.$$$
// would be made. files/ holds GAME.ZIP and a read-only RO.ZIP; pcb/ the
// listings.
void Board(const ScratchDir& scratch) {
  mkdir((scratch / "work").c_str(), 0755);
  MakeListArea(scratch, "files", "pcb/dir1");
  MakeListArea(scratch, "files", "pcb/dir2");
  MakeListArea(scratch, "files", "pcb/ro");
  chmod((scratch / "pcb/ro").c_str(), 0444);
  WriteFile(scratch / "pcb/unix", "GAME.ZIP  a game\nGONE.ZIP  gone\n");
  WriteFile(scratch / "pcb/dir1.bak", "an older backup\r\n");
  WriteFile(scratch / "work/TEMP$$$.$$$", "an old copy that a real run removes\r\n");
  WriteFile(scratch / "work/PAIRS",
            "C:\\FILES C:\\PCB\\DIR1\r\n"
            "C:\\MISSING C:\\PCB\\DIR2\r\n"
            "C:\\FILES C:\\PCB\\UNIX\r\n"
            "C:\\FILES C:\\PCB\\DIR2\r\n"
            "C:\\FILES C:\\PCB\\RO\r\n"
            "C:\\FILES C:\\PCB\\DIR1\r\n");
  WriteFile(scratch / "work/DIR.LST",
            Record("C:\\PCB\\DIR1", "C:\\FILES") + Record("C:\\PCB\\UNIX", "C:\\FILES") +
                Record("C:\\PCB\\DIR2", "") + Record("C:\\PCB\\DIR2", "C:\\FILES\\"));
}

struct Case {
  const char* label;
  std::vector<std::string> args;
  bool locked = false;   // another run holds pcb/dir1
  bool changes = false;  // the real run changes the board (an old TEMP$$$.$$$ goes)
};

const Case kCases[] = {
    {"single pair", {"C:\\FILES", "C:\\PCB\\DIR1"}, false, true},
    {"/Msg", {"C:\\FILES", "C:\\PCB\\DIR1", "/Msg"}, false, true},
    {"/32", {"C:\\FILES", "C:\\PCB\\DIR1", "/32", "/NOBACKUP"}, false, true},
    {"read-only listing", {"C:\\FILES", "C:\\PCB\\RO"}},
    {"locked listing", {"C:\\FILES", "C:\\PCB\\DIR1"}, true},
    {"missing listing", {"C:\\FILES", "C:\\PCB\\DIR9"}},
    {"missing directory", {"C:\\FILES\\NONE", "C:\\PCB\\DIR1"}, false, true},
    {"unmapped drive", {"Q:\\FILES", "C:\\PCB\\DIR1"}, false, true},
    {"bare line feeds", {"C:\\FILES", "C:\\PCB\\UNIX"}, false, true},
    {"pair list", {"@PAIRS", "/Msg"}, false, true},
    {"pair list, a listing held", {"@PAIRS"}, true, false},
    {"directory list", {"!DIR.LST", "/32"}, false, true},
    {"missing pair list", {"@NONE"}},
};

// A real run beside a dry run on an identical board.
TEST(DryRun, ConsoleOfTheRealRunAndNothingChanged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ScratchDir real, dry;
    Board(real);
    Board(dry);
    int held_real = -1, held_dry = -1;
    if (c.locked) {
      held_real = open((real / "pcb/dir1").c_str(), O_RDONLY);
      held_dry = open((dry / "pcb/dir1").c_str(), O_RDONLY);
      ASSERT_EQ(flock(held_real, LOCK_EX | LOCK_NB), 0);
      ASSERT_EQ(flock(held_dry, LOCK_EX | LOCK_NB), 0);
    }
    const auto before = Tree(dry.path);
    RunResult expected = RunProgram(real / "work", c.args, {"LSTPRUNE_DRIVES=C=" + real.path});
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "--dry-run");
    RunResult result = RunProgram(dry / "work", args, {"LSTPRUNE_DRIVES=C=" + dry.path});
    if (c.locked) {
      close(held_real);
      close(held_dry);
    }
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.status, expected.status);
    // Only the host's reasons for the same error lines.
    EXPECT_EQ(result.err, expected.err);
    EXPECT_EQ(Tree(dry.path), before);
    EXPECT_EQ(Snapshot(real.path) != Snapshot(dry.path), c.changes);
  }
}

// What is not foreseen: the copy's errors. Where a real run cannot make its
// temporary file, the dry run goes on.
TEST(DryRun, TemporaryFileErrorsAreNotForeseen) {
  ScratchDir scratch;
  Board(scratch);
  chmod((scratch / "work/TEMP$$$.$$$").c_str(), 0444);
  const std::vector<std::string> env = {"LSTPRUNE_DRIVES=C=" + scratch.path};
  RunResult real = RunProgram(scratch / "work", {"C:\\FILES", "C:\\PCB\\DIR1"}, env);
  EXPECT_EQ(real.out,
            kBanner + ("Error Opening Temp File: " + ErrorField("Access Denied") + "\r\n"));
  RunResult dry = RunProgram(scratch / "work", {"--dry-run", "C:\\FILES", "C:\\PCB\\DIR1"}, env);
  EXPECT_EQ(dry.out, std::string(kBanner) +
                         "Keeping: C:\\FILES\\GAME.ZIP\r\n"
                         "Skipping: C:\\FILES\\GONE.ZIP 255\r\n"
                         "Keeping: C:\\FILES\\RO.ZIP\r\n");
  EXPECT_EQ(dry.status, 0);
}

// The calls of a dry run: nothing opened for writing or created, no name
// made, moved or removed, no mode, owner or time set, nothing written but the
// console.
TEST(DryRun, MakesNoCallThatChangesTheDisk) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "C:\\FILES", "C:\\PCB\\DIR1", "/32", "/Msg"},
        std::vector<std::string>{"@PAIRS", "--dry-run", "--unlisted", "--summary"},
        std::vector<std::string>{"!DIR.LST", "--dry-run"}}) {
    SCOPED_TRACE(args[0]);
    ScratchDir scratch;
    Board(scratch);
    Traced traced = Trace(scratch / "work", args, {"LSTPRUNE_DRIVES=C=" + scratch.path});
    EXPECT_NE(traced.run.out.find("LstPrune"), std::string::npos);
    int checked_opens = 0;
    for (const Call& call : traced.calls) {
      const std::string& line = call.line;
      if (call.name == "open" || call.name == "openat") {
        ++checked_opens;
        for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
          EXPECT_EQ(line.find(flag), std::string::npos) << line;
        }
      }
      static const std::set<std::string> kChanging = {
          "unlink", "unlinkat",       "rename",    "renameat", "renameat2", "link",
          "linkat", "symlink",        "symlinkat", "mkdir",    "mkdirat",   "rmdir",
          "chmod",  "fchmod",         "fchmodat",  "chown",    "fchown",    "fchownat",
          "lchown", "truncate",       "ftruncate", "utime",    "utimes",    "utimensat",
          "mknod",  "mknodat",        "fallocate", "pwrite64", "pwritev",   "pwritev2",
          "writev", "copy_file_range"};
      EXPECT_EQ(kChanging.count(call.name), 0u) << line;
      if (call.name == "write") {
        // The console, or a pipe of the sanitizers' runtime: never a file.
        EXPECT_TRUE(call.first == "1" || call.first == "2" ||
                    line.find("<pipe:") != std::string::npos)
            << line;
      }
    }
    EXPECT_GT(checked_opens, 3);
  }
}

}  // namespace
}  // namespace lstprune::testing
