// Directory list runs ("!dir.lst"): how the 96-byte records of a PCBoard
// DIR.LST file become pairs, and which errors end the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/list_area.h"

namespace lstprune::testing {
namespace {

// Cleaned against a directory that holds none of the files (the root).
const char kNoneLeft[] = "  Area files, uploaded by users\r\n";

// A field of the record: the text padded with blanks to its width.
std::string Field(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Record(const std::string& listing, const std::string& disk,
                   const std::string& description = "", const std::string& sort = " ") {
  std::string record =
      Field(listing, 30) + Field(disk, 30) + Field(description, 35) + Field(sort, 1);
  EXPECT_EQ(record.size(), 96u);
  return record;
}

TEST(DirList, ListFileThatCannotBeOpenedEndsTheRun) {
  struct Case {
    std::string arg;
    std::string line;
  };
  const Case kCases[] = {
      {"!", "Error Opening : " + ErrorField("File Not Found")},
      {"!dir.lst", "Error Opening DIR.LST: " + ErrorField("File Not Found")},
      {"!c:\\pcb\\dir.lst", "Error Opening C:\\PCB\\DIR.LST: " + ErrorField("File Not Found")},
      {"!c:\\main\\dir.lst", "Error Opening C:\\MAIN\\DIR.LST: " + ErrorField("Path Not Found")},
      {"!q:\\dir.lst", "Error Opening Q:\\DIR.LST: " + ErrorField("Invalid Drive")},
      {"!ro.lst", "Error Opening RO.LST: " + ErrorField("Access Denied")},
  };
  ScratchDir scratch;
  MakeArea(scratch, "files", "c/pcb/dir1");
  // A list that would clean the area if it could be opened.
  WriteFile(scratch / "ro.lst", Record("c:\\pcb\\dir1", "files"));
  chmod((scratch / "ro.lst").c_str(), 0444);
  const Files before = Snapshot(scratch.path);
  for (const Case& c : kCases) {
    RunResult result = RunProgram(scratch.path, {c.arg}, {"LSTPRUNE_DRIVES=C=" + scratch / "c"});
    EXPECT_EQ(result.out, kBanner + c.line + "\r\n") << c.arg;
    EXPECT_EQ(result.status, 1) << c.arg;
    EXPECT_EQ(Snapshot(scratch.path), before) << c.arg;
  }
}

// A file that is not a whole number of records: the rest is a record of its
// own, filled with blanks.
TEST(DirList, EveryRecordAndAShortRestBecomePairs) {
  const std::string two = Record("pcb\\dir1", "files") + Record("pcb\\dir2", "files\\");
  struct Case {
    const char* name;
    std::string bytes;
    std::string out_after_two;  // after the announcements of the first two
    bool two_cleaned;
    bool third_cleaned;
  };
  const Case kCases[] = {
      {"0 bytes", "", "", false, false},
      {"192 bytes", two, "", true, false},
      // No listing of the one-character name \x1a: the run ends there.
      {"193 bytes", two + "\x1a",
       Announce(" \x1a") + "Error Opening Listing \x1a: " + ErrorField("File Not Found") + "\r\n",
       true, false},
      // The rest names a listing, but its blank directory field names no
      // directory (not the root, against which every entry is absent): the
      // listing stays as it was.
      {"200 bytes", two + "dir3.lst",
       Announce(" DIR3.LST") + "Error Opening Directory : " + ErrorField("Path Not Found") + "\r\n",
       true, false},
  };
  for (const Case& c : kCases) {
    ScratchDir scratch;
    MakeArea(scratch, "files", "pcb/dir1");
    MakeArea(scratch, "files", "pcb/dir2");
    MakeArea(scratch, "files", "dir3.lst");
    WriteFile(scratch / "dir.lst", c.bytes);
    Files expected = Snapshot(scratch.path);
    std::string out = kBanner;
    if (c.two_cleaned) {
      out += Announce("FILES PCB\\DIR1") + Announce("FILES PCB\\DIR2");
      Cleaned(&expected, "pcb/dir1", kCleaned, "pcb/DIR1.BAK");
      Cleaned(&expected, "pcb/dir2", kCleaned, "pcb/DIR2.BAK");
    }
    out += c.out_after_two;
    if (c.third_cleaned) Cleaned(&expected, "dir3.lst", kNoneLeft, "DIR3.BAK");

    RunResult result = RunProgram(scratch.path, {"!dir.lst"});
    EXPECT_EQ(result.out, out) << c.name;
    EXPECT_EQ(result.status, out.find("Error") == std::string::npos ? 0 : 1) << c.name;
    EXPECT_EQ(Snapshot(scratch.path), expected) << c.name;
  }
}

TEST(DirList, FieldsAreTrimmedUpperCasedAndEndAtANul) {
  struct Case {
    std::string record;
    std::string pair;     // as announced
    std::string listing;  // host path of the listing it cleans
    std::string content;  // the listing afterwards
  };
  const std::string full_listing = "pcb\\" + std::string(26, 'f');  // 30 characters
  const std::string full_disk = "files\\" + std::string(24, 'g');   // 30 characters
  const std::string controls = std::string("\0\r\n\x1a\t\xff;x", 8) + std::string(27, '\0');
  const Case kCases[] = {
      {Record("c:\\pcb\\gen\\dir30", "d:\\files\\windows\\"),
       "D:\\FILES\\WINDOWS C:\\PCB\\GEN\\DIR30", "c/pcb/gen/dir30", kCleaned},
      // Blanks before the NUL go too.
      {Record(std::string("pcb\\dir1 \0junk", 14) + std::string(16, '\0'),
              std::string("files \0 more", 12) + std::string(18, '\0')),
       "FILES PCB\\DIR1", "pcb/dir1", kCleaned},
      {Record("  \t pcb\\dir2", "\t files"), "FILES PCB\\DIR2", "pcb/dir2", kCleaned},
      {Record("pcb\\dir3", "\\"), " PCB\\DIR3", "pcb/dir3", kNoneLeft},
      // Whole fields, and a description that starts right after them.
      {full_listing + full_disk + Field("Description", 35) + "N",
       "FILES\\" + std::string(24, 'G') + " PCB\\" + std::string(26, 'F'),
       "pcb/" + std::string(26, 'f'), kCleaned},
      {Record("pcb\\dir4", "files", controls, "\x1a"), "FILES PCB\\DIR4", "pcb/dir4", kCleaned},
  };
  ScratchDir scratch;
  const std::string drives = "LSTPRUNE_DRIVES=C=" + scratch / "c" + ";D=" + scratch / "d";
  MakeArea(scratch, "d/files/windows", "c/pcb/gen/dir30");
  for (const char* listing : {"pcb/dir1", "pcb/dir2", "pcb/dir3", "pcb/dir4"}) {
    MakeArea(scratch, "files", listing);
  }
  MakeArea(scratch, "files/" + std::string(24, 'g'), "pcb/" + std::string(26, 'f'));
  // Were the whole-width field cut, this is what its cut name would clean.
  MakeArea(scratch, "files/" + std::string(23, 'g'), "pcb/" + std::string(25, 'f'));
  std::string list;
  std::string out = kBanner;
  Files expected = Snapshot(scratch.path);
  for (const Case& c : kCases) {
    list += c.record;
    out += Announce(c.pair);
    std::string name = c.listing.substr(c.listing.rfind('/') + 1);
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    Cleaned(&expected, c.listing, c.content,
            c.listing.substr(0, c.listing.rfind('/') + 1) + name + ".BAK");
  }
  ASSERT_EQ(list.size(), 96u * std::size(kCases));
  WriteFile(scratch / "dirs.lst", list);
  expected["dirs.lst"] = list;

  RunResult result = RunProgram(scratch.path, {"!dirs.lst"}, {drives});
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(DirList, BlankListingPathEndsTheRunAfterTheAreasBeforeIt) {
  ScratchDir scratch;
  MakeArea(scratch, "files", "pcb/dir1");
  MakeArea(scratch, "files", "pcb/dir2");
  MakeArea(scratch, "files", "pcb/dir4");
  WriteFile(scratch / "dir.lst", Record("pcb\\dir1", "files") + Record("pcb\\dir2", "files") +
                                     Record("", "files") + Record("pcb\\dir4", "files"));
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", kCleaned, "pcb/DIR1.BAK");
  Cleaned(&expected, "pcb/dir2", kCleaned, "pcb/DIR2.BAK");

  RunResult result = RunProgram(scratch.path, {"!dir.lst"});
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("FILES PCB\\DIR2") +
                            Announce("FILES ") +
                            "Error Opening Listing : " + ErrorField("File Not Found") + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(DirList, OptionsApplyToEveryAreaAndOnlyErrorLinesAppear) {
  const std::string notice = "*** File Not On Disk! ***\r\n";
  const std::string head =
      "  Area files, uploaded by users\r\n"
      "GAME.ZIP     12345  01-02-95  A game with a long description that\r\n"
      "                              runs on to a second line\r\n";
  const std::string marked = head + "GONE.ZIP       999  01-02-95  A fi" + notice +
                             "RO.ZIP         100  01-02-95  A re" + notice;
  ScratchDir scratch;
  MakeArea(scratch, "files", "pcb/dir1");
  MakeArea(scratch, "files", "pcb/dir2");
  MakeArea(scratch, "other", "pcb/dir3");
  WriteFile(scratch / "dir.lst", Record("pcb\\dir1", "files") + Record("pcb\\dir2", "nodir") +
                                     Record("pcb\\dir3", "other"));
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", marked, "");
  Cleaned(&expected, "pcb/dir3", marked, "");

  RunResult result = RunProgram(scratch.path, {"!dir.lst", "/Msg", "/NOBACKUP", "/32"});
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("NODIR PCB\\DIR2") +
                            "Error Opening Directory NODIR: " + ErrorField("Path Not Found") +
                            "\r\n" + Announce("OTHER PCB\\DIR3"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

TEST(DirList, ListingThatCannotBeOpenedEndsTheRun) {
  struct Case {
    std::string listing;
    std::string line;
  };
  const Case kCases[] = {
      {"pcb\\nolist", "Error Opening Listing PCB\\NOLIST: " + ErrorField("File Not Found")},
      // The list file itself is held open for the whole run.
      {"dir.lst", "Error Opening Listing DIR.LST: " + ErrorField("File Is Already Locked")},
  };
  for (const Case& c : kCases) {
    ScratchDir scratch;
    MakeArea(scratch, "files", "pcb/dir1");
    MakeArea(scratch, "files", "pcb/dir3");
    WriteFile(scratch / "dir.lst", Record("pcb\\dir1", "files") + Record(c.listing, "files") +
                                       Record("pcb\\dir3", "files"));
    Files expected = Snapshot(scratch.path);
    Cleaned(&expected, "pcb/dir1", kCleaned, "pcb/DIR1.BAK");
    std::string upper = c.listing;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    RunResult result = RunProgram(scratch.path, {"!dir.lst"});
    EXPECT_EQ(result.out,
              kBanner + Announce("FILES PCB\\DIR1") + Announce("FILES " + upper) + c.line + "\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(scratch.path), expected) << c.listing;
  }
}

TEST(DirList, ReadErrorEndsTheRun) {
  ScratchDir scratch;
  MakeArea(scratch, "files", "pcb/dir1");
  WriteFile(scratch / "dir.lst", Record("pcb\\dir1", "files"));
  const std::vector<std::string> strace = {
      "strace", "-o", "/dev/null", "-P", scratch / "dir.lst", "-e", "trace=pread64"};
  // Leak checking cannot work under a tracer.
  const std::vector<std::string> env = {"LSAN_OPTIONS=detect_leaks=0"};
  if (RunWrapped(scratch.path, strace, {"?"}, env).status != 0) {
    GTEST_SKIP() << "strace cannot run";
  }
  const Files before = Snapshot(scratch.path);

  std::vector<std::string> failing_read = strace;
  failing_read.insert(failing_read.end(), {"-e", "inject=pread64:error=EIO:when=1"});
  RunResult result = RunWrapped(scratch.path, failing_read, {"!dir.lst"}, env);
  EXPECT_EQ(result.out, std::string(kBanner) +
                            "Error Reading DIR.LST: " + ErrorField("Access Denied") + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), before);
}

}  // namespace
}  // namespace lstprune::testing
