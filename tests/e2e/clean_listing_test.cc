// Single-pair runs of the listing scan: which lines are entries, what goes
// into the cleaned listing, the per-entry console lines, and the errors that
// end the run. Every run is checked byte for byte: standard output, exit
// status, and every file left in the scratch area.
//
// The area is the single-pair FileArea; the listing goes to pcb/dir30. The
// names on disk are lower case; the program spells them upper case and still
// finds them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/file_area.h"
#include "support/harness.h"

namespace lstprune::testing {
namespace {

const char kNotice[] = "*** File Not On Disk! ***";

// What a run leaves on success: the downloads as they were, the cleaned
// listing under its own host name, the previous one as DIR30.BAK beside it,
// and nothing in the current directory.
Files Cleaned(Files before, const std::string& cleaned) {
  before["pcb/DIR30.BAK"] = before.at("pcb/dir30");
  before["pcb/dir30"] = cleaned;
  return before;
}

struct ScanCase {
  const char* what;
  std::vector<std::string> downloads;  // names in files/; "x/" is a directory
  std::vector<std::string> options;
  std::string listing;
  std::string console;  // after the banner
  std::string cleaned;
  std::string err = "";  // standard error: warnings
};

TEST(CleanListing, ScanTable) {
  const std::string long_line = "X.Y" + std::string(297, 'x');  // no space at all
  const std::string long_entry = "LONG.ZIP     12345  01-02-95  Fifty characters!";
  ASSERT_EQ(long_entry.size() + 3, 50u);  // with "xyz" below
  const ScanCase kCases[] = {
      {"present and absent entries with their continuation lines",
       {"game.zip", "BACK.ZIP"},
       {},
       "   PCBoard file area\r\n"
       "GAME.ZIP     12345  01-02-95  A game\r\n"
       "                             | game continued\r\n"
       "GONE.ZIP     11111  01-02-95  Gone\r\n"
       "                             | gone continued\r\n"
       "README       Not an entry, dropped with GONE.ZIP\r\n"
       "BACK.ZIP     22222  01-02-95  Present after an absent one\r\n"
       "                             | back continued\r\n",
       "Keeping: C:\\FILES\\GAME.ZIP\r\n"
       "Skipping: C:\\FILES\\GONE.ZIP 255\r\n"
       "Keeping: C:\\FILES\\BACK.ZIP\r\n",
       "   PCBoard file area\r\n"
       "GAME.ZIP     12345  01-02-95  A game\r\n"
       "                             | game continued\r\n"
       "BACK.ZIP     22222  01-02-95  Present after an absent one\r\n"
       "                             | back continued\r\n"},
      {"a header that looks like an entry, and two absent in a row",
       {"game.zip"},
       {},
       "Filename.Ext  Size     Date    Description\r\n"
       "============  =====  ========  ===========\r\n"
       "GONE.ZIP     11111  01-02-95  Gone\r\n"
       "GAME.ZIP     12345  01-02-95  A game\r\n",
       "Skipping: C:\\FILES\\Filename.Ext 255\r\n"
       "Skipping: C:\\FILES\\GONE.ZIP 255\r\n"
       "Keeping: C:\\FILES\\GAME.ZIP\r\n",
       "GAME.ZIP     12345  01-02-95  A game\r\n"},
      {"an inner space stays in the path; the query takes the whole of it",
       {"A.B C", "x.y"},
       {},
       "A.B C        text\r\n"
       "X.Y Z        text\r\n",
       "Keeping: C:\\FILES\\A.B C\r\n"
       "Skipping: C:\\FILES\\X.Y Z 255\r\n",
       "A.B C        text\r\n",
       "lstprune: C:\\PCB\\DIR30: 1 entry has a blank inside its 12-character name (not "
       "PCBoard's padded layout); it tests absent\n"},
      {"the open test opens the name up to its first space",
       {"a.b"},
       {"/32"},
       "A.B C        text\r\n",
       "Keeping: C:\\FILES\\A.B C\r\n",
       "A.B C        text\r\n"},
      {"lines that are no entries go with the entry before them",
       {"files.bbs", "VERYLONGNAME.ZIP"},  // a file of that name changes nothing
       {},
       "GONE.ZIP     1\r\n"
       "VERYLONGNAME.ZIP  dot at 13\r\n"
       "FILES.BBS\r\n"
       "VERYLONGNAME.ZIP  dot at 13\r\n" +
           long_line + "\r\n" +
           "\tTAB.ZIP  a TAB first reads as blanks\r\n"
           "\r\n",
       "Skipping: C:\\FILES\\GONE.ZIP 255\r\n"
       "Keeping: C:\\FILES\\FILES.BBS\r\n",
       "FILES.BBS\r\n"
       "VERYLONGNAME.ZIP  dot at 13\r\n" +
           long_line.substr(0, 255) + "\r\n" +
           "        TAB.ZIP  a TAB first reads as blanks\r\n"
           "\r\n"},
      {"notice lines for a long and a short entry, in a row",
       {"game.zip"},
       {"/Msg"},
       "GONE.ZIP\r\n" + long_entry + "xyz\r\n" +
           "  continued 1\r\n"
           "  continued 2\r\n"
           "GAME.ZIP     1  kept\r\n",
       "Skipping: C:\\FILES\\GONE.ZIP 255\r\n"
       "Skipping: C:\\FILES\\LONG.ZIP 255\r\n"
       "Keeping: C:\\FILES\\GAME.ZIP\r\n",
       "GONE.ZIP" + std::string(26, ' ') + kNotice + "\r\n" + long_entry.substr(0, 34) + kNotice +
           "\r\n" + "GAME.ZIP     1  kept\r\n"},
      {"TABs expanded, trailing blanks dropped, a lone CR kept",
       {"game.zip"},
       {},
       "GAME.ZIP\t123\t desc   \r\n"
       "  continued   \r\n"
       "      \r\n"
       "  x\ry\r\n",
       "Keeping: C:\\FILES\\GAME.ZIP\r\n",
       "GAME.ZIP        123      desc\r\n"
       "  continued\r\n"
       "\r\n"
       "  x\ry\r\n"},
      {"Ctrl-Z inside a line ends it; at a line's start it ends the listing",
       {"game.zip"},
       {},
       "GAME.ZIP     1\r\n"
       "  abc\x1a  def\r\n"
       "\x1aJUNK.ZIP     after the end mark\r\n",
       "Keeping: C:\\FILES\\GAME.ZIP\r\n",
       "GAME.ZIP     1\r\n"
       "  abc\r\n"
       "  def\r\n"},
      {"a last line without CR LF gets one",
       {"game.zip"},
       {},
       "GAME.ZIP     1",
       "Keeping: C:\\FILES\\GAME.ZIP\r\n",
       "GAME.ZIP     1\r\n"},
      {"no entries: copied line for line",
       {},
       {"/Msg"},
       "Header\r\n\r\n-- end --\r\n",
       "",
       "Header\r\n\r\n-- end --\r\n"},
      {"an empty listing", {}, {}, "", "", ""},
  };
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(c.what);
    FileArea area;
    area.err = c.err;
    for (const std::string& name : c.downloads) area.Put(name);
    WriteFile(area.scratch / "pcb/dir30", c.listing);
    Files before = area.Now();
    RunResult result = area.Clean("c:\\files", "C:\\PCB\\DIR30", c.options);
    EXPECT_EQ(result.out, kBanner + c.console);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(area.Now(), Cleaned(before, c.cleaned));
  }
}

// Without the open test any existing name counts; with it, only a file that
// opens for reading and writing, and the line shows the open's code.
TEST(CleanListing, PresenceCodes) {
  const std::string listing =
      "GAME.ZIP     1\r\n"
      "RO.ZIP       1\r\n"
      "SUB.DIR      1\r\n"
      "HELD.ZIP     1\r\n"
      "GONE.ZIP     1\r\n"
      "NOPE\\X.ZIP   1\r\n";
  struct Case {
    std::vector<std::string> options;
    std::string console;
    std::string cleaned;
  };
  const Case kCases[] = {
      {{},
       "Keeping: C:\\FILES\\GAME.ZIP\r\n"
       "Keeping: C:\\FILES\\RO.ZIP\r\n"
       "Keeping: C:\\FILES\\SUB.DIR\r\n"
       "Keeping: C:\\FILES\\HELD.ZIP\r\n"
       "Skipping: C:\\FILES\\GONE.ZIP 255\r\n"
       "Skipping: C:\\FILES\\NOPE\\X.ZIP 255\r\n",
       "GAME.ZIP     1\r\n"
       "RO.ZIP       1\r\n"
       "SUB.DIR      1\r\n"
       "HELD.ZIP     1\r\n"},
      {{"/32"},
       "Keeping: C:\\FILES\\GAME.ZIP\r\n"
       "Skipping: C:\\FILES\\RO.ZIP 5\r\n"
       "Skipping: C:\\FILES\\SUB.DIR 5\r\n"
       "Skipping: C:\\FILES\\HELD.ZIP 32\r\n"
       "Skipping: C:\\FILES\\GONE.ZIP 2\r\n"
       "Skipping: C:\\FILES\\NOPE\\X.ZIP 3\r\n",
       "GAME.ZIP     1\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.options.empty() ? "attribute query" : "open test");
    FileArea area;
    area.Put("game.zip");
    area.Put("ro.zip");
    chmod((area.scratch / "files/ro.zip").c_str(), 0444);
    area.Put("sub.dir/");
    area.Put("held.zip");
    int held = open((area.scratch / "files/held.zip").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    WriteFile(area.scratch / "pcb/dir30", listing);
    Files before = area.Now();
    RunResult result = area.Clean("c:\\files", "C:\\PCB\\DIR30", c.options);
    close(held);
    EXPECT_EQ(result.out, kBanner + c.console);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(area.Now(), Cleaned(before, c.cleaned));
  }
}

// The run ends at a listing that cannot be opened, and touches nothing.
TEST(CleanListing, ListingCannotBeOpened) {
  struct Case {
    std::string listing;
    std::string message;
    std::string reason;  // what the host said, on standard error
  };
  const Case kCases[] = {
      {"C:\\PCB\\DIR31", "File Not Found", "opening: No such file or directory"},
      {"C:\\NOPE\\DIR30", "Path Not Found", "opening: No such file or directory"},
      {"Q:\\PCB\\DIR30", "Invalid Drive", ""},
      {"C:\\PCB", "Access Denied", ""},  // a directory
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.listing);
    FileArea area;
    if (!c.reason.empty()) area.err = "lstprune: " + c.listing + ": " + c.reason + "\n";
    area.Put("game.zip");
    WriteFile(area.scratch / "pcb/dir30", "GONE.ZIP     1\r\n");
    Files before = area.Now();
    RunResult result = area.Clean("c:\\files", c.listing);
    EXPECT_EQ(result.out, kBanner + ("Error Opening Listing " + c.listing + ": ") +
                              ErrorField(c.message) + "\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(area.Now(), before);
  }
}

// The run ends at a temporary file that cannot be opened: a read-only one, or
// one that another run holds. The listing and that file stay as they were.
TEST(CleanListing, TempFileCannotBeOpened) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "held by another run" : "read-only");
    FileArea area;
    area.Put("game.zip");
    WriteFile(area.scratch / "pcb/dir30", "GONE.ZIP     1\r\n");
    const std::string temp = area.scratch / "work/TEMP$$$.$$$";
    WriteFile(temp, "another run's copy\r\n");
    int held = -1;
    if (locked) {
      held = open(temp.c_str(), O_RDWR);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    } else {
      chmod(temp.c_str(), 0444);
    }
    Files before = area.Now();
    if (locked) area.err = "lstprune: TEMP$$$.$$$: opening: Resource temporarily unavailable\n";
    RunResult result = area.Clean();
    if (held >= 0) close(held);
    EXPECT_EQ(result.out, kBanner + std::string("Error Opening Temp File: ") +
                              ErrorField(locked ? "File Is Already Locked" : "Access Denied") +
                              "\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(area.Now(), before);
  }
}

}  // namespace
}  // namespace lstprune::testing
