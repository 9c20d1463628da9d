// Directory list runs ("!dir.lst"): how the 96-byte records of a PCBoard
// DIR.LST file become pairs, and which errors end the run. What they share
// with pair list runs is in list_run_test.cc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/file_area.h"
#include "support/harness.h"

namespace lstprune::testing {
namespace {

// Cleaned against a directory that holds none of the files (the root).
const char kNoneLeft[] = "  Area files, uploaded by users\r\n";

// A field of the record: the text padded with blanks to its width.
std::string Field(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// A file that is not a whole number of records: the rest is a record of its
// own, filled with blanks.
TEST(DirList, EveryRecordAndAShortRestBecomePairs) {
  const std::string two = DirRecord("pcb\\dir1", "files") + DirRecord("pcb\\dir2", "files\\");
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
    MakeListArea(scratch, "files", "pcb/dir1");
    MakeListArea(scratch, "files", "pcb/dir2");
    MakeListArea(scratch, "files", "dir3.lst");
    WriteFile(scratch / "dir.lst", c.bytes);
    Files expected = Snapshot(scratch.path);
    std::string out = kBanner;
    if (c.two_cleaned) {
      out += Announce("FILES PCB\\DIR1") + Announce("FILES PCB\\DIR2");
      Cleaned(&expected, "pcb/dir1", kListAreaCleaned, "pcb/DIR1.BAK");
      Cleaned(&expected, "pcb/dir2", kListAreaCleaned, "pcb/DIR2.BAK");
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
      {DirRecord("c:\\pcb\\gen\\dir30", "d:\\files\\windows\\"),
       "D:\\FILES\\WINDOWS C:\\PCB\\GEN\\DIR30", "c/pcb/gen/dir30", kListAreaCleaned},
      // Blanks before the NUL go too.
      {DirRecord(std::string("pcb\\dir1 \0junk", 14) + std::string(16, '\0'),
                 std::string("files \0 more", 12) + std::string(18, '\0')),
       "FILES PCB\\DIR1", "pcb/dir1", kListAreaCleaned},
      {DirRecord("  \t pcb\\dir2", "\t files"), "FILES PCB\\DIR2", "pcb/dir2", kListAreaCleaned},
      {DirRecord("pcb\\dir3", "\\"), " PCB\\DIR3", "pcb/dir3", kNoneLeft},
      // Whole fields, and a description that starts right after them.
      {full_listing + full_disk + Field("Description", 35) + "N",
       "FILES\\" + std::string(24, 'G') + " PCB\\" + std::string(26, 'F'),
       "pcb/" + std::string(26, 'f'), kListAreaCleaned},
      {DirRecord("pcb\\dir4", "files", controls, "\x1a"), "FILES PCB\\DIR4", "pcb/dir4",
       kListAreaCleaned},
  };
  ScratchDir scratch;
  const std::string drives = "LSTPRUNE_DRIVES=C=" + scratch / "c" + ";D=" + scratch / "d";
  MakeListArea(scratch, "d/files/windows", "c/pcb/gen/dir30");
  for (const char* listing : {"pcb/dir1", "pcb/dir2", "pcb/dir3", "pcb/dir4"}) {
    MakeListArea(scratch, "files", listing);
  }
  MakeListArea(scratch, "files/" + std::string(24, 'g'), "pcb/" + std::string(26, 'f'));
  // Were the whole-width field cut, this is what its cut name would clean.
  MakeListArea(scratch, "files/" + std::string(23, 'g'), "pcb/" + std::string(25, 'f'));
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
  MakeListArea(scratch, "files", "pcb/dir1");
  MakeListArea(scratch, "files", "pcb/dir2");
  MakeListArea(scratch, "files", "pcb/dir4");
  WriteFile(scratch / "dir.lst", DirRecord("pcb\\dir1", "files") + DirRecord("pcb\\dir2", "files") +
                                     DirRecord("", "files") + DirRecord("pcb\\dir4", "files"));
  Files expected = Snapshot(scratch.path);
  Cleaned(&expected, "pcb/dir1", kListAreaCleaned, "pcb/DIR1.BAK");
  Cleaned(&expected, "pcb/dir2", kListAreaCleaned, "pcb/DIR2.BAK");

  RunResult result = RunProgram(scratch.path, {"!dir.lst"});
  EXPECT_EQ(result.out, kBanner + Announce("FILES PCB\\DIR1") + Announce("FILES PCB\\DIR2") +
                            Announce("FILES ") +
                            "Error Opening Listing : " + ErrorField("File Not Found") + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Snapshot(scratch.path), expected);
}

// A last record that the end of the file cuts inside its directory field
// names no directory, whatever its first bytes spell: FILES cut from FILES30
// is another area's directory. Its listing stays as it was.
TEST(DirList, LastRecordCutInsideItsDirectoryNamesNoDirectory) {
  const std::string whole = DirRecord("pcb\\dir1", "files");
  const std::string long_disk = "files\\" + std::string(24, 'g');  // 30 characters
  struct Case {
    const char* name;
    std::string last;   // the last record, as far as the file holds it
    std::string shown;  // the directory as the pair and the error line show it
    bool cleaned;       // whole: cleaned against the directory it names
  };
  const Case kCases[] = {
      {"cut after FILES", DirRecord("pcb\\dir3", "files30").substr(0, 35), "FILES", false},
      {"cut after a backslash", DirRecord("pcb\\dir3", "files\\sub").substr(0, 36), "FILES\\",
       false},
      {"cut at the field's start", DirRecord("pcb\\dir3", "files").substr(0, 30), "", false},
      {"one byte short", DirRecord("pcb\\dir3", "").substr(0, 30) + long_disk.substr(0, 29),
       "FILES\\" + std::string(23, 'G'), false},
      {"60 bytes", DirRecord("pcb\\dir3", "files").substr(0, 60), "FILES", true},
  };
  for (const Case& c : kCases) {
    ScratchDir scratch;
    MakeListArea(scratch, "files", "pcb/dir1");
    MakeListArea(scratch, "files", "pcb/dir3");
    MakeListArea(scratch, "files/" + std::string(23, 'g'), "pcb/dir9");
    WriteFile(scratch / "dir.lst", whole + c.last);
    Files expected = Snapshot(scratch.path);
    Cleaned(&expected, "pcb/dir1", kListAreaCleaned, "pcb/DIR1.BAK");
    std::string out = kBanner + Announce("FILES PCB\\DIR1") + Announce(c.shown + " PCB\\DIR3");
    if (c.cleaned) {
      Cleaned(&expected, "pcb/dir3", kListAreaCleaned, "pcb/DIR3.BAK");
    } else {
      out += "Error Opening Directory " + c.shown + ": " + ErrorField("Path Not Found") + "\r\n";
    }

    RunResult result = RunProgram(scratch.path, {"!dir.lst"});
    EXPECT_EQ(result.out, out) << c.name;
    EXPECT_EQ(result.status, c.cleaned ? 0 : 1) << c.name;
    EXPECT_EQ(Snapshot(scratch.path), expected) << c.name;
  }
}

}  // namespace
}  // namespace lstprune::testing
