// Single-pair runs of the listing replacement: where the backup lands and
// under which name, an older backup, "/NOBACKUP", and the host name a listing
// keeps. Each run is checked byte for byte: standard output, exit status and
// every file left.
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

TEST(ReplaceListing, BackupBesideTheListing) {
  struct Case {
    std::string cwd;
    std::string listing;  // as given on the command line
    std::string on_disk;  // the listing's host name
    std::string backup;   // the backup's host name
  };
  const Case kCases[] = {
      {"work", "C:\\PCB\\DIR30", "pcb/dir30", "pcb/DIR30.BAK"},
      {"work", "C:\\PCB\\DIR30.LST", "pcb/Dir30.Lst", "pcb/DIR30.BAK"},
      {"work", "C:\\PCB\\DIR1.TXT", "pcb/DIR1.TXT", "pcb/DIR1.BAK"},
      {"work", "C:\\PCB\\DIR1.X", "pcb/dir1.x", "pcb/DIR1.BAK"},
      {"work", "C:\\PCB\\DIR30.", "pcb/DIR30.", "pcb/DIR30.BAK"},
      {"work", "c:/pcb/dir30", "pcb/dir30", "pcb/DIR30.BAK"},
      // A name with an inner blank names the file before it; so does its backup.
      {"work", "C:\\PCB\\DIR30 X", "pcb/dir30", "pcb/DIR30.BAK"},
      // Relative names: the temporary file then lies beside the listing,
      // or in a sibling directory.
      {"pcb", "DIR30", "pcb/dir30", "pcb/DIR30.BAK"},
      {"work", "..\\PCB\\DIR30", "pcb/dir30", "pcb/DIR30.BAK"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.listing);
    FileArea area;
    WriteFile(area.scratch / c.on_disk, kListing);
    Files expected = area.Now();
    expected[c.on_disk] = kCleaned;
    expected[c.backup] = kListing;
    RunResult result = area.RunIn(c.cwd, {"c:\\files", c.listing});
    EXPECT_EQ(result.out, kConsole);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(area.Now(), expected);
  }
}

// The backup is the old listing under a second name: the same file, not a
// copy; the cleaned listing is a new one.
TEST(ReplaceListing, BackupIsTheOldFile) {
  FileArea area;
  WriteFile(area.scratch / "pcb/dir30", kListing);
  struct stat old_listing, listing, backup;
  ASSERT_EQ(stat((area.scratch / "pcb/dir30").c_str(), &old_listing), 0);
  RunResult result = area.Clean();
  EXPECT_EQ(result.out, kConsole);
  ASSERT_EQ(stat((area.scratch / "pcb/dir30").c_str(), &listing), 0);
  ASSERT_EQ(stat((area.scratch / "pcb/DIR30.BAK").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_ino, old_listing.st_ino);
  EXPECT_EQ(backup.st_nlink, 1u);
  EXPECT_NE(listing.st_ino, old_listing.st_ino);
}

// An older backup, found whatever its case, is replaced at every run; with
// "/NOBACKUP" it stays, and without one none is made.
TEST(ReplaceListing, OlderBackup) {
  struct Case {
    const char* what;
    std::string older;  // host name of an older backup, or ""
    bool linked;        // the older backup is a second name of the listing
    std::vector<std::string> options;
    Files left;  // pcb/ after the run
  };
  const Case kCases[] = {
      {"replaced", "DIR30.BAK", false, {}, {{"pcb/dir30", kCleaned}, {"pcb/DIR30.BAK", kListing}}},
      // What a run stopped between link and rename leaves.
      {"a second name of the listing, replaced",
       "DIR30.BAK",
       true,
       {},
       {{"pcb/dir30", kCleaned}, {"pcb/DIR30.BAK", kListing}}},
      {"replaced in its own case",
       "dir30.bak",
       false,
       {},
       {{"pcb/dir30", kCleaned}, {"pcb/dir30.bak", kListing}}},
      {"kept with /NOBACKUP",
       "DIR30.BAK",
       false,
       {"/nobackup"},
       {{"pcb/dir30", kCleaned}, {"pcb/DIR30.BAK", "older\r\n"}}},
      {"none made with /NOBACKUP", "", false, {"/NOBACKUP"}, {{"pcb/dir30", kCleaned}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FileArea area;
    WriteFile(area.scratch / "pcb/dir30", kListing);
    if (c.linked) {
      ASSERT_EQ(
          link((area.scratch / "pcb/dir30").c_str(), (area.scratch / "pcb/DIR30.BAK").c_str()), 0);
    } else if (!c.older.empty()) {
      WriteFile(area.scratch / ("pcb/" + c.older), "older\r\n");
    }
    RunResult result = area.Clean("c:\\files", "C:\\PCB\\DIR30", c.options);
    EXPECT_EQ(result.out, kConsole);
    EXPECT_EQ(result.status, 0);
    Files expected = c.left;
    expected["files"] = "<dir>";
    expected["files/game.zip"] = "";
    expected["pcb"] = "<dir>";
    expected["work"] = "<dir>";
    EXPECT_EQ(area.Now(), expected);
  }
}

// A second run cleans the cleaned listing again: nothing more goes, and the
// backup now holds the first run's result.
TEST(ReplaceListing, SecondRun) {
  FileArea area;
  WriteFile(area.scratch / "pcb/dir30", kListing);
  ASSERT_EQ(area.Clean().status, 0);
  RunResult result = area.Clean();
  EXPECT_EQ(result.out, "LstPrune v.1.0\r\nKeeping: C:\\FILES\\GAME.ZIP\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(area.Now(), (Files{{"files", "<dir>"},
                               {"files/game.zip", ""},
                               {"pcb", "<dir>"},
                               {"pcb/dir30", kCleaned},
                               {"pcb/DIR30.BAK", kCleaned},
                               {"work", "<dir>"}}));
}

}  // namespace
}  // namespace lstprune::testing
