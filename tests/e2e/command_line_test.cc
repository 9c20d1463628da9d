// The command line seen from outside: how the arguments become the pair, the
// options and the run mode, shown by what the program prints and leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/strace.h"

namespace lstprune::testing {
namespace {

const char kListing[] =
    "GAME.ZIP     12345  01-02-94  A game\r\n"
    "                            that goes on\r\n"
    "GONE.ZIP     54321  01-02-94  Long gone\r\n"
    "                            and its second line\r\n";
const char kKept[] =
    "GAME.ZIP     12345  01-02-94  A game\r\n"
    "                            that goes on\r\n";

// Drives C and D are scratch directories: the listing lies in C:\PCB (its host
// name in lower case), the files in D:\FILES; the program runs in "work".
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"c", "c/pcb", "d", "d/files", "work"}) {
      ASSERT_EQ(mkdir((root / dir).c_str(), 0755), 0) << dir;
    }
    WriteFile(root / "c/pcb/dir30", kListing);
    WriteFile(root / "d/files/game.zip", "zip");
  }

  RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(root / "work", args,
                      {"LSTPRUNE_DRIVES=C=" + root / "c" + ";D=" + root / "d"});
  }

  ScratchDir root;
};

// How the words of a command line become the pair: each row cleans the
// listing against a directory, shown as the program holds it, and leaves
// nothing else behind, in the work directory or beside the listing.
struct PairCase {
  const char* name;
  std::vector<std::string> args;
  std::string shown;  // the directory in the per-entry lines
  std::string skip_code = "255";
  std::string download = "";  // where GAME.ZIP lies, when not in D:\FILES
};

void PrintTo(const PairCase& c, std::ostream* os) {
  *os << c.name;
}

const PairCase kPairCases[] = {
    {"ASinglePair", {"d:\\files", "c:\\pcb\\dir30"}, "D:\\FILES"},
    {"AQuotedDirectoryWithABlank",
     {"d:\\my files", "c:\\pcb\\dir30"},
     "D:\\MY FILES",
     "255",
     "d/my files/GAME.ZIP"},
    {"ACommaSeparatesLikeABlank", {"d:\\files,c:\\pcb\\dir30"}, "D:\\FILES"},
    {"OneTrailingBackslashIsRemoved", {"d:\\files\\", "c:\\pcb\\dir30"}, "D:\\FILES"},
    {"TwoTrailingBackslashesKeepOne", {"d:\\files\\\\", "c:\\pcb\\dir30"}, "D:\\FILES\\"},
    {"TheRootOfADriveBecomesTheDriveAlone", {"d:\\", "c:\\pcb\\dir30"}, "D:", "255", "d/GAME.ZIP"},
    // The open test gives its own code for the absent entry.
    {"AnOptionIsFoundByItsBeginning", {"d:\\files", "c:\\pcb\\dir30", "/32bit"}, "D:\\FILES", "2"},
};

class PairArguments : public CommandLineTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairArguments, CleanTheListing) {
  const PairCase& c = GetParam();
  if (!c.download.empty()) {
    std::filesystem::create_directories(std::filesystem::path(root / c.download).parent_path());
    WriteFile(root / c.download, "zip");
  }
  Files expected = Snapshot(root.path);
  expected["c/pcb/dir30"] = kKept;
  expected["c/pcb/DIR30.BAK"] = kListing;
  RunResult result = Run(c.args);
  EXPECT_EQ(result.out, std::string(kBanner) + "Keeping: " + c.shown + "\\GAME.ZIP\r\n" +
                            "Skipping: " + c.shown + "\\GONE.ZIP " + c.skip_code + "\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Snapshot(root.path), expected);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, PairArguments, ::testing::ValuesIn(kPairCases),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(CommandLineTest, OptionsInAnyCaseAndOrderAfterTheArguments) {
  RunResult result = Run({"d:\\files", "c:\\pcb\\dir30", "/msg", "/NoBackup", "/32"});
  // /32: the entry is tested by opening it, which gives its own code.
  EXPECT_EQ(result.out, std::string(kBanner) + "Keeping: D:\\FILES\\GAME.ZIP\r\n" +
                            "Skipping: D:\\FILES\\GONE.ZIP 2\r\n");
  EXPECT_EQ(result.status, 0);
  // /msg: the notice takes the entry's place; /NoBackup: no backup.
  EXPECT_EQ(ReadFile(root / "c/pcb/dir30"),
            std::string(kKept) + "GONE.ZIP     54321  01-02-94  Long*** File Not On Disk! ***\r\n");
  EXPECT_FALSE(FileExists(root / "c/pcb/DIR30.BAK"));
}

TEST_F(CommandLineTest, AnOptionFirstBecomesTheDirectory) {
  RunResult result = Run({"/Msg", "d:\\files", "c:\\pcb\\dir30"});
  EXPECT_EQ(result.out, std::string(kBanner) + "Error Opening Listing D:\\FILES: " +
                            ErrorField("Access Denied") + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(root / "c/pcb/dir30"), kListing);
}

TEST_F(CommandLineTest, AnAtAloneNamesNoPairList) {
  RunResult result = Run({"@"});
  EXPECT_EQ(result.out,
            std::string(kBanner) + "Error Opening : " + ErrorField("File Not Found") + "\r\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(CommandLineTest, AnOptionInSecondPlaceOfAPairListRun) {
  WriteFile(root / "work/pairs.lst", "d:\\files c:\\pcb\\dir30\r\n");
  RunResult result = Run({"@pairs.lst", "/nobackup"});
  EXPECT_EQ(result.out,
            std::string(kBanner) + "Working On:  LstPrune D:\\FILES C:\\PCB\\DIR30\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(root / "c/pcb/dir30"), kKept);
  EXPECT_FALSE(FileExists(root / "c/pcb/DIR30.BAK"));
}

// The directory as the program holds it, shown by the line for a directory
// that is not there: upper case (a to z only), blanks and white space
// trimmed, cut to 63 characters, one trailing backslash removed after the cut.
TEST_F(CommandLineTest, TheDirectoryAsTheProgramHoldsIt) {
  const std::string a(70, 'a'), A(70, 'A');
  struct Case {
    std::string argument;
    std::string directory;
  };
  const Case kCases[] = {
      {"d:\\nowhere", "D:\\NOWHERE"},
      {"d:\\nowhere\\", "D:\\NOWHERE"},
      {"d:\\caf\xe9\\\xe0t\xe9", "D:\\CAF\xe9\\\xe0T\xe9"},
      {" \t d:\\my nowhere  ", "D:\\MY NOWHERE"},
      {"d:\\" + a.substr(0, 67), "D:\\" + A.substr(0, 60)},
      {"d:\\" + a.substr(0, 59) + "\\bbbbbbb", "D:\\" + A.substr(0, 59)},
      {"d:\\" + a.substr(0, 60) + "\\bbbbbb", "D:\\" + A.substr(0, 60)},
      {"d:\\" + a.substr(0, 58) + "\\ bbbbbbb", "D:\\" + A.substr(0, 58)},
  };
  for (const Case& c : kCases) {
    RunResult result = Run({c.argument, "c:\\pcb\\dir30"});
    EXPECT_EQ(result.out, std::string(kBanner) + "Error Opening Directory " + c.directory + ": " +
                              ErrorField("Path Not Found") + "\r\n")
        << c.argument;
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(ReadFile(root / "c/pcb/dir30"), kListing);
  EXPECT_EQ(Snapshot(root / "work").size(), 0u);
}

// The listing as the program holds it, shown by the line for a listing that
// is not there: prepared like the directory, but no backslash removed.
TEST_F(CommandLineTest, TheListingAsTheProgramHoldsIt) {
  const std::string a(70, 'a'), A(70, 'A');
  struct Case {
    std::string argument;
    std::string listing;
  };
  const Case kCases[] = {
      {"c:\\pcb\\dir31", "C:\\PCB\\DIR31"},
      {"c:\\pcb\\d\xefr30", "C:\\PCB\\D\xefR30"},
      {"\tc:\\pcb\\dir31 ", "C:\\PCB\\DIR31"},
      {"c:\\pcb\\dir31\\", "C:\\PCB\\DIR31\\"},
      {"c:\\pcb\\" + a, "C:\\PCB\\" + A.substr(0, 56)},
  };
  for (const Case& c : kCases) {
    RunResult result = Run({"d:\\files", c.argument, "/msg"});
    EXPECT_EQ(result.out, std::string(kBanner) + "Error Opening Listing " + c.listing + ": " +
                              ErrorField("File Not Found") + "\r\n")
        << c.argument;
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(ReadFile(root / "c/pcb/dir30"), kListing);
}

TEST_F(CommandLineTest, AnUnmappedDrive) {
  RunResult result = Run({"e:\\files", "c:\\pcb\\dir30"});
  EXPECT_EQ(result.out, std::string(kBanner) + "Error Opening Directory E:\\FILES: " +
                            ErrorField("Invalid Drive") + "\r\n");
  EXPECT_EQ(result.status, 1);
  result = Run({"d:\\files", "e:\\pcb\\dir30"});
  EXPECT_EQ(result.out, std::string(kBanner) + "Error Opening Listing E:\\PCB\\DIR30: " +
                            ErrorField("Invalid Drive") + "\r\n");
  EXPECT_EQ(ReadFile(root / "c/pcb/dir30"), kListing);
}

// A directory that cannot be read to its end (a failing disk) is neither an
// empty directory nor one without the name looked for.
TEST_F(CommandLineTest, ADirectoryThatCannotBeRead) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  const std::vector<std::string> fail_reads = Strace({"getdents64:error=EIO"}, true);

  // The listing's host name is "dir30": found only by reading C:\PCB.
  RunResult result = RunWrapped(root / "work", fail_reads, {"d:\\files", "c:\\pcb\\dir30"},
                                {"LSTPRUNE_DRIVES=C=" + root / "c" + ";D=" + root / "d"});
  EXPECT_EQ(result.out, std::string(kBanner) + "Error Opening Listing C:\\PCB\\DIR30: " +
                            ErrorField("Access Denied") + "\r\n");
  EXPECT_EQ(result.status, 1);

  // Names that need no directory read reach their files; the index of the
  // files' directory cannot be read, and the listing stays as it was.
  WriteFile(root / "c/pcb/DIR31", kListing);
  WriteFile(root / "work/TEMP$$$.$$$", "");
  result = RunWrapped(root / "work", fail_reads, {"d:\\", "c:\\dir31"},
                      {"LSTPRUNE_DRIVES=C=" + root / "c/pcb" + ";D=" + root / "d/files"});
  EXPECT_EQ(result.out, std::string(kBanner) +
                            "Error Opening Directory D:: " + ErrorField("Access Denied") + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(root / "c/pcb/DIR31"), kListing);
  EXPECT_EQ(ReadFile(root / "c/pcb/dir30"), kListing);
}

}  // namespace
}  // namespace lstprune::testing
