// Pair list runs ("@list"): which lines of the list become pairs, how each
// pair is announced and cleaned, and which errors end the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/list_area.h"

namespace lstprune::testing {
namespace {

TEST(PairList, ListFileThatCannotBeOpenedEndsTheRun) {
  struct Case {
    std::string arg;
    std::string line;
  };
  const Case kCases[] = {
      {"@", "Error Opening : " + ErrorField("File Not Found")},
      {"@pairs.lst", "Error Opening PAIRS.LST: " + ErrorField("File Not Found")},
      {"@nodir\\pairs.lst", "Error Opening NODIR\\PAIRS.LST: " + ErrorField("Path Not Found")},
      {"@ro.lst", "Error Opening RO.LST: " + ErrorField("Access Denied")},
      {"@pcb", "Error Opening PCB: " + ErrorField("Access Denied")},
      {"@q:\\pairs.lst", "Error Opening Q:\\PAIRS.LST: " + ErrorField("Invalid Drive")},
      // The argument keeps 63 characters, the name the 62 after the "@".
      {"@" + std::string(69, 'p'),
       "Error Opening " + std::string(62, 'P') + ": " + ErrorField("File Not Found")},
  };
  ScratchDir scratch;
  MakeArea(scratch, "files", "pcb/dir1");
  // A list that would clean the area if it could be opened.
  WriteFile(scratch / "ro.lst", "files pcb\\dir1\r\n");
  chmod((scratch / "ro.lst").c_str(), 0444);
  const Files before = Snapshot(scratch.path);
  for (const Case& c : kCases) {
    RunResult result = RunProgram(scratch.path, {c.arg});
    EXPECT_EQ(result.out, kBanner + c.line + "\r\n") << c.arg;
    EXPECT_EQ(result.status, 1) << c.arg;
    EXPECT_EQ(Snapshot(scratch.path), before) << c.arg;
  }
}

TEST(PairList, UsableLinesBecomePairsAndTheRestIsSkippedSilently) {
  ScratchDir scratch;
  for (const char* listing : {"pcb/dir1", "pcb/dir2", "pcb/dir3", "pcb/dir5", "pcb/dir6",
                              "pcb/dir7", "pcb/dir8", "pcb/dir9"}) {
    MakeArea(scratch, "files", listing);
  }
  MakeArea(scratch, "f;les", "pcb/dir4");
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
  Cleaned(&expected, "pcb/dir1", kCleaned, "pcb/DIR1.BAK");
  Cleaned(&expected, "pcb/dir2", kCleaned, "pcb/DIR2.BAK");
  Cleaned(&expected, "pcb/dir4", kCleaned, "pcb/DIR4.BAK");
  Cleaned(&expected, "pcb/dir8", kCleaned, "pcb/DIR8.BAK");

  RunResult result = RunProgram(scratch.path, {"@pairs.lst"});
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("FILES PCB\\DIR2") +
                            Announce("F;LES PCB\\DIR4") + Announce("FILES PCB\\DIR8"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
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
    for (int i = 1; i <= 3; ++i) MakeArea(scratch, "files", "pcb/dir" + std::to_string(i));
    WriteFile(scratch / "pairs.lst", c.list);
    Files expected = Snapshot(scratch.path);
    std::string out = kBanner;
    for (int i : c.cleaned) {
      std::string n = std::to_string(i);
      out += Announce("FILES PCB\\DIR" + n);
      Cleaned(&expected, "pcb/dir" + n, kCleaned, "pcb/DIR" + n + ".BAK");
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
  MakeArea(scratch, std::string(62, 'd'), listing.substr(0, 63));
  // A line that shows the listing was rewritten: its TAB is expanded and its
  // trailing blanks go. Every entry stays, since no entry's path fits its
  // field and an entry is never dropped on a cut path.
  WriteFile(scratch / listing.substr(0, 63), std::string("  Long names\there   \r\n") + kListing);
  WriteFile(scratch / "pairs.lst", directory + " " + listing + " remark\r\n");
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, listing.substr(0, 63), std::string("  Long names    here\r\n") + kListing, "");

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
  WriteFile(scratch / "dir1", root_entry + kListing);
  WriteFile(scratch / "pairs.lst", "\\ dir1\r\n");
  Files expected = Snapshot(scratch.path);
  expected["dir1"] = root_entry + "  Area files, uploaded by users\r\n";
  expected["DIR1.BAK"] = root_entry + kListing;

  RunResult result = RunProgram(scratch.path, {"@pairs.lst"});
  EXPECT_EQ(result.out, kBanner + Announce(" DIR1"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(PairList, OptionsApplyToEveryPair) {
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
      {{}, kCleaned, true},
      {{"/Msg"}, head + gone + ro, true},
      {{"/NOBACKUP"}, kCleaned, false},
      {{"/32"}, head, true},
      {{"/msg", "/nobackup", "/32"}, head + gone + ro_gone, false},
  };
  for (const Case& c : kCases) {
    ScratchDir scratch;
    MakeArea(scratch, "files", "pcb/dir1");
    MakeArea(scratch, "other", "dir2");
    WriteFile(scratch / "pairs.lst", "files pcb\\dir1\r\nother dir2\r\n");
    Files expected = Snapshot(scratch.path);
    Cleaned(&expected, "pcb/dir1", c.content, c.backup ? "pcb/DIR1.BAK" : "");
    Cleaned(&expected, "dir2", c.content, c.backup ? "DIR2.BAK" : "");
    std::vector<std::string> args = {"@pairs.lst"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    RunResult result = RunProgram(scratch.path, args);
    // No "Keeping: " or "Skipping: " line for any entry.
    EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("OTHER DIR2"))
        << c.options.size();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Snapshot(scratch.path), expected) << c.options.size();
  }
}

TEST(PairList, ErrorsOfOnePairAreReportedAndTheRunGoesOn) {
  ScratchDir scratch;
  MakeArea(scratch, "files", "pcb/dir1");
  MakeArea(scratch, "files", "pcb/dir2");
  MakeArea(scratch, "files", "pcb/dir3");
  MakeArea(scratch, "files", "pcb/dir4");
  WriteFile(scratch / "pcb/dir3", "GONE.ZIP  999\nGAME.ZIP  1\n");  // Unix line ends
  WriteFile(scratch / "pairs.lst",
            "files pcb\\dir1\r\nnodir pcb\\dir2\r\nq:\\files pcb\\dir2\r\n"
            "files pcb\\dir3\r\nfiles pcb\\dir4\r\n");
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", kCleaned, "pcb/DIR1.BAK");
  Cleaned(&expected, "pcb/dir4", kCleaned, "pcb/DIR4.BAK");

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

TEST(PairList, ListingThatCannotBeOpenedEndsTheRun) {
  struct Case {
    std::string listing;
    std::string line;
  };
  const Case kCases[] = {
      {"pcb\\nolist", "Error Opening Listing PCB\\NOLIST: " + ErrorField("File Not Found")},
      {"pcb\\ro", "Error Opening Listing PCB\\RO: " + ErrorField("Access Denied")},
      // The list file itself is held open for the whole run.
      {"pairs.lst", "Error Opening Listing PAIRS.LST: " + ErrorField("File Is Already Locked")},
  };
  for (const Case& c : kCases) {
    ScratchDir scratch;
    MakeArea(scratch, "files", "pcb/dir1");
    MakeArea(scratch, "files", "pcb/ro");
    MakeArea(scratch, "files", "pcb/dir3");
    chmod((scratch / "pcb/ro").c_str(), 0444);
    WriteFile(scratch / "pairs.lst",
              "files pcb\\dir1\r\nfiles " + c.listing + "\r\nfiles pcb\\dir3\r\n");
    Files expected = Snapshot(scratch.path);
    Cleaned(&expected, "pcb/dir1", kCleaned, "pcb/DIR1.BAK");
    std::string upper = c.listing;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    RunResult result = RunProgram(scratch.path, {"@pairs.lst"});
    EXPECT_EQ(result.out,
              kBanner + Announce("FILES PCB\\DIR1") + Announce("FILES " + upper) + c.line + "\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(scratch.path), expected) << c.listing;
  }
}

TEST(PairList, ReadErrorEndsTheRun) {
  ScratchDir scratch;
  MakeArea(scratch, "files", "pcb/dir1");
  MakeArea(scratch, "files", "pcb/dir2");
  // Long enough that the list is read in more than one piece.
  std::string list = "files pcb\\dir1\r\n";
  for (int i = 0; i < 2000; ++i) list += "; " + std::string(60, 'c') + "\r\n";
  list += "files pcb\\dir2\r\n";
  WriteFile(scratch / "pairs.lst", list);
  const std::vector<std::string> strace = {
      "strace", "-o", "/dev/null", "-P", scratch / "pairs.lst", "-e", "trace=pread64"};
  // Leak checking cannot work under a tracer.
  const std::vector<std::string> env = {"LSAN_OPTIONS=detect_leaks=0"};
  if (RunWrapped(scratch.path, strace, {"?"}, env).status != 0) {
    GTEST_SKIP() << "strace cannot run";
  }
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", kCleaned, "pcb/DIR1.BAK");

  std::vector<std::string> failing_read = strace;
  failing_read.insert(failing_read.end(), {"-e", "inject=pread64:error=EIO:when=2"});
  RunResult result = RunWrapped(scratch.path, failing_read, {"@pairs.lst"}, env);
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") +
                            "Error Reading PAIRS.LST: " + ErrorField("Access Denied") + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

}  // namespace
}  // namespace lstprune::testing
