// What pair list runs ("@list") and directory list runs ("!dir.lst") share:
// a list file or a listing that cannot be opened or read ends the run, and
// the options apply to every pair. Each test runs once for each kind of list.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/file_area.h"
#include "support/harness.h"
#include "support/strace.h"

namespace lstprune::testing {
namespace {

struct ListKind {
  const char* name;
  char sigil;             // before the list file's name
  const char* list_name;  // the list file the tests write
  // One pair as the list holds it.
  std::string (*pair)(const std::string& directory, const std::string& listing);
};

std::string PairLine(const std::string& directory, const std::string& listing) {
  return directory + " " + listing + "\r\n";
}

std::string DirListRecord(const std::string& directory, const std::string& listing) {
  return DirRecord(listing, directory);
}

void PrintTo(const ListKind& kind, std::ostream* os) {
  *os << kind.name;
}

const ListKind kKinds[] = {
    {"PairList", '@', "pairs.lst", PairLine},
    {"DirList", '!', "dir.lst", DirListRecord},
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class ListRun : public ::testing::TestWithParam<ListKind> {
 protected:
  std::string List(const std::string& name) const { return GetParam().sigil + name; }
  std::string Pair(const std::string& directory, const std::string& listing) const {
    return GetParam().pair(directory, listing);
  }
};

TEST_P(ListRun, ListFileThatCannotBeOpenedEndsTheRun) {
  struct Case {
    std::string name;  // after the sigil
    std::string shown;
    std::string message;
  };
  const Case kCases[] = {
      {"", "", "File Not Found"},
      {"pairs.lst", "PAIRS.LST", "File Not Found"},
      {"dir.lst", "DIR.LST", "File Not Found"},
      {"c:\\pcb\\dir.lst", "C:\\PCB\\DIR.LST", "File Not Found"},
      {"nodir\\pairs.lst", "NODIR\\PAIRS.LST", "Path Not Found"},
      {"c:\\main\\dir.lst", "C:\\MAIN\\DIR.LST", "Path Not Found"},
      {"pcb", "PCB", "Access Denied"},  // a directory
      {"q:\\pairs.lst", "Q:\\PAIRS.LST", "Invalid Drive"},
      {"q:\\dir.lst", "Q:\\DIR.LST", "Invalid Drive"},
      // The argument keeps 63 characters, the name the 62 after the sigil.
      {std::string(69, 'p'), std::string(62, 'P'), "File Not Found"},
  };
  ScratchDir scratch;
  MakeListArea(scratch, "files", "pcb/dir1");
  std::filesystem::create_directories(scratch / "c/pcb");
  // A list that would clean the area if it could be opened.
  WriteFile(scratch / "ro.lst", Pair("files", "pcb\\dir1"));
  chmod((scratch / "ro.lst").c_str(), 0444);
  const Files before = Snapshot(scratch.path);
  for (const Case& c : kCases) {
    SCOPED_TRACE(List(c.name));
    RunResult result =
        RunProgram(scratch.path, {List(c.name)}, {"LSTPRUNE_DRIVES=C=" + scratch / "c"});
    EXPECT_EQ(result.out, kBanner + ErrorLine("Error Opening " + c.shown + ": ", c.message));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(scratch.path), before);
  }
}

// A list is input the run never writes: a read-only one (a root-owned list
// read by the board's account) is read like any other, and still locked.
TEST_P(ListRun, ReadOnlyListIsRead) {
  ScratchDir scratch;
  MakeListArea(scratch, "files", "pcb/dir1");
  WriteFile(scratch / "ro.lst", Pair("files", "pcb\\dir1"));
  chmod((scratch / "ro.lst").c_str(), 0444);
  RunResult result = RunProgram(scratch.path, {List("ro.lst")});
  EXPECT_EQ(result.out, kBanner + std::string("Working On:  LstPrune FILES PCB\\DIR1\r\n"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(FileExists(scratch / "pcb/DIR1.BAK"));

  int held = open((scratch / "ro.lst").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  result = RunProgram(scratch.path, {List("ro.lst")});
  close(held);
  EXPECT_EQ(result.out, kBanner + ErrorLine("Error Opening RO.LST: ", "File Is Already Locked"));
  EXPECT_EQ(result.status, 1);
}

TEST_P(ListRun, ListingThatCannotBeOpenedEndsTheRun) {
  struct Case {
    std::string listing;
    std::string message;
  };
  const Case kCases[] = {
      {"pcb\\nolist", "File Not Found"},
      {"pcb\\ro", "Access Denied"},
      // The list file itself is held open for the whole run.
      {GetParam().list_name, "File Is Already Locked"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.listing);
    ScratchDir scratch;
    MakeListArea(scratch, "files", "pcb/dir1");
    MakeListArea(scratch, "files", "pcb/ro");
    MakeListArea(scratch, "files", "pcb/dir3");
    chmod((scratch / "pcb/ro").c_str(), 0444);
    WriteFile(scratch / GetParam().list_name,
              Pair("files", "pcb\\dir1") + Pair("files", c.listing) + Pair("files", "pcb\\dir3"));
    Files expected = Snapshot(scratch.path);
    Cleaned(&expected, "pcb/dir1", kListAreaCleaned, "pcb/DIR1.BAK");

    RunResult result = RunProgram(scratch.path, {List(GetParam().list_name)});
    EXPECT_EQ(result.out,
              kBanner + Announce("FILES PCB\\DIR1") + Announce("FILES " + Upper(c.listing)) +
                  ErrorLine("Error Opening Listing " + Upper(c.listing) + ": ", c.message));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(scratch.path), expected);
  }
}

// The first read of the list fails: nothing is cleaned.
TEST_P(ListRun, ReadErrorOfTheListEndsTheRun) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir scratch;
  MakeListArea(scratch, "files", "pcb/dir1");
  const std::string list = scratch / GetParam().list_name;
  WriteFile(list, Pair("files", "pcb\\dir1"));
  const Files before = Snapshot(scratch.path);

  RunResult result = RunWrapped(scratch.path, Strace({"pread64:error=EIO:when=1"}, true, list),
                                {List(GetParam().list_name)});
  EXPECT_EQ(result.out, kBanner + ErrorLine("Error Reading " + Upper(GetParam().list_name) + ": ",
                                            "Access Denied"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), before);
}

// The options apply to every pair, and no "Keeping: " or "Skipping: " line
// appears for any entry: only the announcements and the error lines.
TEST_P(ListRun, OptionsApplyToEveryPair) {
  const std::string notice = "*** File Not On Disk! ***\r\n";
  const std::string head =
      "  Area files, uploaded by users\r\n"
      "GAME.ZIP     12345  01-02-95  A game with a long description that\r\n"
      "                              runs on to a second line\r\n";
  const std::string gone = "GONE.ZIP       999  01-02-95  A fi" + notice;
  const std::string ro = "RO.ZIP         100  01-02-95  A read-only file\r\n";
  const std::string ro_gone = "RO.ZIP         100  01-02-95  A re" + notice;
  struct Case {
    std::vector<std::string> options;
    std::string content;
    bool backup;
  };
  const Case kCases[] = {
      {{}, kListAreaCleaned, true},
      {{"/Msg"}, head + gone + ro, true},
      {{"/NOBACKUP"}, kListAreaCleaned, false},
      {{"/32"}, head, true},
      {{"/msg", "/nobackup", "/32"}, head + gone + ro_gone, false},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {List(GetParam().list_name)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    ScratchDir scratch;
    MakeListArea(scratch, "files", "pcb/dir1");
    MakeListArea(scratch, "files", "pcb/dir2");
    MakeListArea(scratch, "other", "dir3");
    // The second pair's directory is not there.
    WriteFile(scratch / GetParam().list_name,
              Pair("files", "pcb\\dir1") + Pair("nodir", "pcb\\dir2") + Pair("other", "dir3"));
    Files expected = Snapshot(scratch.path);
    Cleaned(&expected, "pcb/dir1", c.content, c.backup ? "pcb/DIR1.BAK" : "");
    Cleaned(&expected, "dir3", c.content, c.backup ? "DIR3.BAK" : "");

    RunResult result = RunProgram(scratch.path, args);
    EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("NODIR PCB\\DIR2") +
                              ErrorLine("Error Opening Directory NODIR: ", "Path Not Found") +
                              Announce("OTHER DIR3"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(scratch.path), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, ListRun, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<ListKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lstprune::testing
