// What other programs do to a listing: write it without the lock while it is
// cleaned, or make it a symbolic link; and the warnings for a directory
// without files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/harness.h"
#include "support/strace.h"
#include "support/trace.h"

namespace lstprune::testing {
namespace {

const char kListing[] =
    "GAME.ZIP     12345  01-02-95  A game\r\n"
    "GONE.ZIP     11111  01-02-95  Gone\r\n";
const char kCleaned[] = "GAME.ZIP     12345  01-02-95  A game\r\n";
const char kConsole[] =
    "LstPrune v.1.0\r\n"
    "Keeping: C:\\FILES\\GAME.ZIP\r\n"
    "Skipping: C:\\FILES\\GONE.ZIP 255\r\n";
const char kUpload[] = "NEW.ZIP        100  12-16-26  Uploaded a moment ago\r\n";

// Drive C is the scratch directory: files/game.zip, pcb/dir30, work/.
struct Area {
  Area() {
    for (const char* dir : {"files", "pcb", "work"}) mkdir((scratch / dir).c_str(), 0755);
    WriteFile(scratch / "files/game.zip", "");
    WriteFile(scratch / "pcb/dir30", kListing);
  }
  std::vector<std::string> env() const { return {"LSTPRUNE_DRIVES=C=" + scratch.path}; }
  ScratchDir scratch;
};

// Waits (boundedly) until the run has made its copy, and `written` bytes of it.
void AwaitCopy(const Area& area, off_t written) {
  const std::string temp = area.scratch / "work/TEMP$$$.$$$";
  struct stat st;
  // The copy gets its name only once it is locked: a run that waits at the
  // lock shows no copy yet, only the time it has been waiting.
  for (int i = 0; i < (written > 0 ? 500 : 20); ++i) {
    if (stat(temp.c_str(), &st) == 0 && st.st_size >= written) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Another program changes the listing at a moment of the run (the run waits
// in the call named): the listing keeps the change, and nothing else is left.
TEST(OtherPrograms, ListingChangedDuringTheRunIsLeftAsItWas) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    Moment waits_in;     // the moment the run is delayed at
    off_t copy_written;  // how much of the copy exists by then
    std::function<void(const Area&)> change;
    std::string expected;  // the listing afterwards
  };
  const auto append = [](const Area& a) {
    WriteFile(a.scratch / "pcb/dir30", std::string(kListing) + kUpload);
  };
  const Case kCases[] = {
      // The copy's lock: the listing is open, its scan not begun.
      {"append before the scan", Moment::kCopyLocked, 0, append, std::string(kListing) + kUpload},
      {"append before the sync", Moment::kCopySynced, 1, append, std::string(kListing) + kUpload},
      {"another file renamed over it", Moment::kCopySynced, 1,
       [](const Area& a) {
         WriteFile(a.scratch / "pcb/new", kUpload);
         rename((a.scratch / "pcb/new").c_str(), (a.scratch / "pcb/dir30").c_str());
       },
       kUpload},
      {"touched", Moment::kCopySynced, 1,
       [](const Area& a) {
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         utimensat(AT_FDCWD, (a.scratch / "pcb/dir30").c_str(), times, 0);
       },
       kListing},
  };
  std::vector<Op> dry;
  Roles roles;
  {
    Area area;
    dry = Trace(area.scratch / "work", {"C:\\FILES", "C:\\PCB\\DIR30"}, area.env()).calls;
    roles = RolesIn(area.scratch / "work", {area.scratch / "pcb/dir30"});
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::size_t at = FindMoment(dry, roles, c.waits_in);
    ASSERT_LT(at, dry.size()) << MomentName(c.waits_in);
    Area area;
    Started run = StartWrapped(area.scratch / "work",
                               Strace({InjectionAt(dry[at], "delay_enter=700000")}, true),
                               {"C:\\FILES", "C:\\PCB\\DIR30"}, area.env());
    AwaitCopy(area, c.copy_written);
    c.change(area);
    RunResult result = Finish(&run);
    EXPECT_EQ(result.out, std::string(kConsole) + "Error Reading Listing C:\\PCB\\DIR30: " +
                              ErrorField("File Is Already Locked") + "\r\n");
    EXPECT_EQ(result.err,
              "lstprune: C:\\PCB\\DIR30 changed while it was being cleaned; left as it was\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFile(area.scratch / "pcb/dir30"), c.expected);
    EXPECT_FALSE(FileExists(area.scratch / "pcb/DIR30.BAK"));
    EXPECT_FALSE(FileExists(area.scratch / "work/TEMP$$$.$$$"));
  }
}

// A directory on a second file system, or "" when there is none.
std::string OtherFileSystem(const std::string& here) {
  struct stat shm, local;
  if (stat("/dev/shm", &shm) != 0 || stat(here.c_str(), &local) != 0 ||
      shm.st_dev == local.st_dev) {
    return "";
  }
  std::string dir = "/dev/shm/lstprune-links-XXXXXX";
  return mkdtemp(dir.data()) != nullptr ? dir : "";
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A listing that is a symbolic link: the file behind it is cleaned in its own
// directory, the link stays a link, and the backup lies beside the link.
TEST(OtherPrograms, ListingThatIsASymbolicLink) {
  for (bool other_fs : {false, true}) {
    SCOPED_TRACE(other_fs ? "the file on another file system" : "the file in another directory");
    Area area;
    std::string real_dir = area.scratch / "real";
    if (other_fs) {
      real_dir = OtherFileSystem(area.scratch.path);
      if (real_dir.empty()) continue;
    } else {
      mkdir(real_dir.c_str(), 0755);
    }
    unlink((area.scratch / "pcb/dir30").c_str());
    WriteFile(real_dir + "/DIR30.REAL", kListing);
    ASSERT_EQ(symlink((real_dir + "/DIR30.REAL").c_str(), (area.scratch / "pcb/dir30").c_str()), 0);
    RunResult result =
        RunProgram(area.scratch / "work", {"C:\\FILES", "C:\\PCB\\DIR30"}, area.env());
    EXPECT_EQ(result.out, kConsole);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(IsLink(area.scratch / "pcb/dir30"));
    EXPECT_EQ(ReadFile(area.scratch / "pcb/dir30"), kCleaned);
    EXPECT_EQ(ReadFile(real_dir + "/DIR30.REAL"), kCleaned);
    EXPECT_EQ(ReadFile(area.scratch / "pcb/DIR30.BAK"), kListing);
    EXPECT_FALSE(IsLink(area.scratch / "pcb/DIR30.BAK"));
    // Nothing else beside the file, and nothing left in the current directory.
    std::size_t beside = 0;
    for (const auto& e : std::filesystem::directory_iterator(real_dir)) beside += !e.is_directory();
    EXPECT_EQ(beside, 1u);
    EXPECT_TRUE(std::filesystem::is_empty(area.scratch / "work"));
    if (other_fs) std::filesystem::remove_all(real_dir);
  }
}

// Links that lead nowhere are refused at the open; a link to a link is
// followed to the file at its end.
TEST(OtherPrograms, LinksThatLeadNowhereOrFurther) {
  struct Case {
    const char* what;
    std::function<void(const Area&)> make;
    std::string out_after_banner;
  };
  const std::string listing = "C:\\PCB\\DIR30";
  const Case kCases[] = {
      {"dangling", [](const Area& a) { symlink("nowhere", (a.scratch / "pcb/dir30").c_str()); },
       "Error Opening Listing C:\\PCB\\DIR30: " + ErrorField("File Not Found") + "\r\n"},
      {"loop",
       [](const Area& a) {
         symlink("dir31", (a.scratch / "pcb/dir30").c_str());
         symlink("dir30", (a.scratch / "pcb/dir31").c_str());
       },
       "Error Opening Listing C:\\PCB\\DIR30: " + ErrorField("Unknown Error Posted") + "\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Area area;
    unlink((area.scratch / "pcb/dir30").c_str());
    c.make(area);
    RunResult result = RunProgram(area.scratch / "work", {"C:\\FILES", listing}, area.env());
    EXPECT_EQ(result.out, kBanner + c.out_after_banner);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(IsLink(area.scratch / "pcb/dir30"));
    EXPECT_FALSE(FileExists(area.scratch / "pcb/DIR30.BAK"));
  }

  Area area;
  unlink((area.scratch / "pcb/dir30").c_str());
  WriteFile(area.scratch / "pcb/file", kListing);
  symlink("file", (area.scratch / "pcb/middle").c_str());
  symlink("middle", (area.scratch / "pcb/dir30").c_str());
  RunResult result = RunProgram(area.scratch / "work", {"C:\\FILES", listing}, area.env());
  EXPECT_EQ(result.out, kConsole);
  EXPECT_TRUE(IsLink(area.scratch / "pcb/dir30"));
  EXPECT_TRUE(IsLink(area.scratch / "pcb/middle"));
  EXPECT_EQ(ReadFile(area.scratch / "pcb/file"), kCleaned);
  EXPECT_EQ(ReadFile(area.scratch / "pcb/DIR30.BAK"), kListing);
}

// An unmounted disk leaves an empty mount point: the sysop is told before
// every entry goes.
TEST(OtherPrograms, DirectoryWithoutFilesIsWarnedOf) {
  Area area;
  unlink((area.scratch / "files/game.zip").c_str());
  mkdir((area.scratch / "files/subdir").c_str(), 0755);
  RunResult result = RunProgram(area.scratch / "work", {"C:\\FILES", "C:\\PCB\\DIR30"}, area.env());
  EXPECT_EQ(result.out, std::string(kBanner) + "Skipping: C:\\FILES\\GAME.ZIP 255\r\n" +
                            "Skipping: C:\\FILES\\GONE.ZIP 255\r\n");
  EXPECT_EQ(result.err,
            "lstprune: C:\\PCB\\DIR30: its directory C:\\FILES holds no file at all; every entry "
            "tests absent (is its disk mounted?)\n");
  EXPECT_EQ(result.status, 0);
}

// A listing not in PCBoard's padded layout: a blank inside an entry's
// 12-column name makes it name no file, so it tests absent. Only the entries
// that went are counted.
TEST(OtherPrograms, NamesWithABlankInsideAreWarnedOf) {
  struct Case {
    std::string listing;
    std::string warning;  // after "lstprune: C:\PCB\DIR30: "
  };
  const std::string padded = "GONE.ZIP     11111  01-02-95  Gone\r\n";
  const Case kCases[] = {
      {"GAME.ZIP 12345 01-02-95 A game\r\n" + padded +
           "A.ZIP 1 01-02-95 Another\r\n"
           // A file of that very name is there: it stays, uncounted.
           "HERE.ZIP 2 0 Named so on disk\r\n",
       "2 entries have a blank inside their 12-character name (not PCBoard's padded "
       "layout); they test absent"},
      {"A.ZIP 1 01-02-95 Another\r\n" + padded,
       "1 entry has a blank inside its 12-character name (not PCBoard's padded layout); it "
       "tests absent"},
      // Blanks that only pad the name, or a name of 12 characters: no warning.
      {padded + "LONGNAME.ZIP 1  01-02-95  Twelve\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.listing);
    Area area;
    WriteFile(area.scratch / "files/here.zip 2 0", "");
    WriteFile(area.scratch / "pcb/dir30", c.listing);
    RunResult result =
        RunProgram(area.scratch / "work", {"C:\\FILES", "C:\\PCB\\DIR30"}, area.env());
    EXPECT_EQ(result.err, c.warning.empty() ? "" : "lstprune: C:\\PCB\\DIR30: " + c.warning + "\n");
    EXPECT_EQ(result.status, 0);
  }
}

// A program that maps DOS file sharing onto record locks (an emulator, a
// board node adding an upload) holds a write lock: the run does not touch
// what it holds. A read lock elsewhere lets the run clean.
TEST(OtherPrograms, ARecordLockHeldElsewhereIsALockedFile) {
  struct Case {
    const char* what;
    std::string locked;  // below the scratch directory
    short type;
    std::vector<std::string> args;
    std::string out;  // after the banner; empty: cleaned
  };
  const std::string listing_held =
      "Error Opening Listing C:\\PCB\\DIR30: " + ErrorField("File Is Already Locked") + "\r\n";
  const Case kCases[] = {
      {"listing", "pcb/dir30", F_WRLCK, {"C:\\FILES", "C:\\PCB\\DIR30"}, listing_held},
      {"dry run", "pcb/dir30", F_WRLCK, {"C:\\FILES", "C:\\PCB\\DIR30", "--dry-run"}, listing_held},
      {"pair list",
       "work/PAIRS",
       F_WRLCK,
       {"@PAIRS"},
       "Error Opening PAIRS: " + ErrorField("File Is Already Locked") + "\r\n"},
      {"read lock", "pcb/dir30", F_RDLCK, {"C:\\FILES", "C:\\PCB\\DIR30"}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Area area;
    WriteFile(area.scratch / "work/PAIRS", "C:\\FILES C:\\PCB\\DIR30\r\n");
    const Files before = Snapshot(area.scratch.path);
    // A lock of this process's own: the run is another process.
    int held = open((area.scratch / c.locked).c_str(), c.type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock = {};
    lock.l_type = c.type;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_SETLK, &lock), 0);
    RunResult result = RunProgram(area.scratch / "work", c.args, area.env());
    close(held);
    if (c.out.empty()) {
      EXPECT_EQ(result.out, kConsole);
      EXPECT_EQ(ReadFile(area.scratch / "pcb/dir30"), kCleaned);
      continue;
    }
    EXPECT_EQ(result.out, kBanner + c.out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(area.scratch.path), before);
  }
}

}  // namespace
}  // namespace lstprune::testing
