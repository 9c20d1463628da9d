// Pair list runs ("@list"): which lines of the list become pairs, how each
// pair is announced and cleaned, and which errors end the run. What they share
// with directory list runs is in list_run_test.cc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/file_area.h"
#include "support/harness.h"
#include "support/strace.h"

namespace lstprune::testing {
namespace {

// A line that is neither blank, nor a comment, nor a usable pair is skipped,
// as the DOS program skips it; standard error says which, or its area would
// never be cleaned without a word.
TEST(PairList, UsableLinesBecomePairsAndTheRestIsSkippedWithAWarning) {
  ScratchDir scratch;
  for (const char* listing : {"pcb/dir1", "pcb/dir2", "pcb/dir3", "pcb/dir5", "pcb/dir6",
                              "pcb/dir7", "pcb/dir8", "pcb/dir9"}) {
    MakeListArea(scratch, "files", listing);
  }
  MakeListArea(scratch, "f;les", "pcb/dir4");
  WriteFile(scratch / "pairs.lst",
            std::string("files\\ pcb\\dir1\r\n")            // trailing backslash removed
                + "   Files PCB\\Dir2 new uploads\r\n"      // leading blanks, text after
                + "\r\n"                                    // empty
                + "     \r\n"                               // blanks only
                + "\t \t\r\n"                               // white space only
                + "  ; files pcb\\dir3\r\n"                 // comment after blanks
                + "f;les pcb\\dir4 ;not a comment\r\n"      // a later ";" is text
                + "files  pcb\\dir5\r\n"                    // two spaces
                + "files\tpcb\\dir6\r\n"                    // a tab, read as 3 blanks
                + "files\r\n"                               // directory alone
                + std::string(260, 'x') + " pcb\\dir7\r\n"  // no space in 255
                + "files pcb\\dir8\r\n");
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", kListAreaCleaned, "pcb/DIR1.BAK");
  Cleaned(&expected, "pcb/dir2", kListAreaCleaned, "pcb/DIR2.BAK");
  Cleaned(&expected, "pcb/dir4", kListAreaCleaned, "pcb/DIR4.BAK");
  Cleaned(&expected, "pcb/dir8", kListAreaCleaned, "pcb/DIR8.BAK");

  RunResult result = RunProgram(scratch.path, {"@pairs.lst"});
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("FILES PCB\\DIR2") +
                            Announce("F;LES PCB\\DIR4") + Announce("FILES PCB\\DIR8"));
  EXPECT_EQ(result.status, 0);
  const char* kSkipped = " is no \"directory listing\" pair; skipped\n";
  EXPECT_EQ(result.err, std::string("lstprune: PAIRS.LST: line 8") + kSkipped +
                            "lstprune: PAIRS.LST: line 9" + kSkipped +
                            "lstprune: PAIRS.LST: line 10" + kSkipped +
                            "lstprune: PAIRS.LST: line 11" + kSkipped);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(PairList, LinesEndInCrLfOrLfAloneAndCtrlZEndsTheList) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<int> cleaned;  // the areas cleaned, in order
  };
  const Case kCases[] = {
      {"empty", "", {}},
      {"nothing usable", "\r\n; remark\r\n\n  \n", {}},
      {"lf", "files pcb\\dir1\nfiles pcb\\dir2\n", {1, 2}},
      {"mixed", "files pcb\\dir1\r\nfiles pcb\\dir2\n\nfiles pcb\\dir3", {1, 2, 3}},
      {"ctrl-z",
       "files pcb\\dir2\r\n\x1a"
       "files pcb\\dir1\r\n",
       {2}},
      {"long line, lf", std::string(300, 'x') + " pcb\\dir1\nfiles pcb\\dir2\n", {2}},
      {"leading cr", "\rfiles pcb\\dir3\r\n", {3}},
  };
  for (const Case& c : kCases) {
    ScratchDir scratch;
    for (int i = 1; i <= 3; ++i) MakeListArea(scratch, "files", "pcb/dir" + std::to_string(i));
    WriteFile(scratch / "pairs.lst", c.list);
    Files expected = Snapshot(scratch.path);
    std::string out = kBanner;
    for (int i : c.cleaned) {
      std::string n = std::to_string(i);
      out += Announce("FILES PCB\\DIR" + n);
      Cleaned(&expected, "pcb/dir" + n, kListAreaCleaned, "pcb/DIR" + n + ".BAK");
    }
    RunResult result = RunProgram(scratch.path, {"@PAIRS.LST"});
    EXPECT_EQ(result.out, out) << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(Snapshot(scratch.path), expected) << c.name;
  }
}

TEST(PairList, LongNamesAreCutTo63Characters) {
  ScratchDir scratch;
  // The directory's 63rd character is a backslash: cut, then removed. Only
  // the cut names exist, so the whole names would give error lines.
  const std::string directory = std::string(62, 'd') + "\\" + "sub4567";
  const std::string listing = std::string(63, 'l') + "1234567";
  ASSERT_EQ(directory.size(), 70u);
  MakeListArea(scratch, std::string(62, 'd'), listing.substr(0, 63));
  // A line that shows the listing was rewritten: its TAB is expanded and its
  // trailing blanks go. Every entry stays, since no entry's path fits its
  // field and an entry is never dropped on a cut path.
  WriteFile(scratch / listing.substr(0, 63),
            std::string("  Long names\there   \r\n") + kListAreaListing);
  WriteFile(scratch / "pairs.lst", directory + " " + listing + " remark\r\n");
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, listing.substr(0, 63),
          std::string("  Long names    here\r\n") + kListAreaListing, "");

  RunResult result = RunProgram(scratch.path, {"@pairs.lst", "/nobackup", "/msg"});
  EXPECT_EQ(result.out, kBanner + Announce(std::string(62, 'D') + " " + std::string(63, 'L')));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(PairList, BackslashAloneIsTheRootDirectory) {
  ScratchDir scratch;
  // An entry that only the root directory holds: the first directory of the
  // scratch path, as a name with a dot.
  std::string top = scratch.path.substr(1, scratch.path.find('/', 1) - 1);
  if (top.empty() || top.size() > 10 || top.find(' ') != std::string::npos) {
    GTEST_SKIP() << "scratch path " << scratch.path << " has no short first directory";
  }
  std::string root_entry = top + "\\.";
  root_entry.resize(14, ' ');
  root_entry += "in the root\r\n";
  // GAME.ZIP is in the current directory, not in the root.
  WriteFile(scratch / "game.zip", "game");
  WriteFile(scratch / "dir1", root_entry + kListAreaListing);
  WriteFile(scratch / "pairs.lst", "\\ dir1\r\n");
  Files expected = Snapshot(scratch.path);
  expected["dir1"] = root_entry + "  Area files, uploaded by users\r\n";
  expected["DIR1.BAK"] = root_entry + kListAreaListing;

  RunResult result = RunProgram(scratch.path, {"@pairs.lst"});
  EXPECT_EQ(result.out, kBanner + Announce(" DIR1"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(PairList, ErrorsOfOnePairAreReportedAndTheRunGoesOn) {
  ScratchDir scratch;
  MakeListArea(scratch, "files", "pcb/dir1");
  MakeListArea(scratch, "files", "pcb/dir2");
  MakeListArea(scratch, "files", "pcb/dir3");
  MakeListArea(scratch, "files", "pcb/dir4");
  WriteFile(scratch / "pcb/dir3", "GONE.ZIP  999\nGAME.ZIP  1\n");  // Unix line ends
  WriteFile(scratch / "pairs.lst",
            "files pcb\\dir1\r\nnodir pcb\\dir2\r\nq:\\files pcb\\dir2\r\n"
            "files pcb\\dir3\r\nfiles pcb\\dir4\r\n");
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", kListAreaCleaned, "pcb/DIR1.BAK");
  Cleaned(&expected, "pcb/dir4", kListAreaCleaned, "pcb/DIR4.BAK");

  RunResult result = RunProgram(scratch.path, {"@pairs.lst"});
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("NODIR PCB\\DIR2") +
                            "Error Opening Directory NODIR: " + ErrorField("Path Not Found") +
                            "\r\n" + Announce("Q:\\FILES PCB\\DIR2") +
                            "Error Opening Directory Q:\\FILES: " + ErrorField("Invalid Drive") +
                            "\r\n" + Announce("FILES PCB\\DIR3") +
                            "Error Reading Listing PCB\\DIR3: " + ErrorField("Invalid Data File") +
                            "\r\n" + Announce("FILES PCB\\DIR4"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(PairList, ReadErrorEndsTheRun) {
  ScratchDir scratch;
  MakeListArea(scratch, "files", "pcb/dir1");
  MakeListArea(scratch, "files", "pcb/dir2");
  // Long enough that the list is read in more than one piece.
  std::string list = "files pcb\\dir1\r\n";
  for (int i = 0; i < 2000; ++i) list += "; " + std::string(60, 'c') + "\r\n";
  list += "files pcb\\dir2\r\n";
  WriteFile(scratch / "pairs.lst", list);
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", kListAreaCleaned, "pcb/DIR1.BAK");

  // The second read of the list itself fails, after the first pair.
  RunResult result =
      RunWrapped(scratch.path, Strace({"pread64:error=EIO:when=2"}, true, scratch / "pairs.lst"),
                 {"@pairs.lst"});
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") +
                            "Error Reading PAIRS.LST: " + ErrorField("Access Denied") + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

}  // namespace
}  // namespace lstprune::testing
