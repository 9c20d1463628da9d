// --unlisted and --ignore: the files of a pair's directory that no entry of
// its listing names, after the pair's scan, in byte order.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace lstprune::testing {
namespace {

// The listing lies in its own directory, which is also the current
// directory, beside its old backup and an old TEMP$$$.$$$.
void Area(const ScratchDir& scratch) {
  mkdir((scratch / "area").c_str(), 0755);
  WriteFile(scratch / "area/dir30",
            "GAME.ZIP     a game\r\n"
            "GONE.ZIP     gone\r\n"
            "NOTE.TXT.    a trailing dot means nothing\r\n"
            "SUB.ZIP      a directory counts as present\r\n");
  for (const char* name : {"game.zip", "Game.ZIP", "note.txt", "DIR30.BAK", "TEMP$$$.$$$", "zz.zip",
                           "Aa.zip", "averylongname.zip", "my file.zip",
                           "\xc3\x9c"
                           "bersicht.zip",
                           ".hidden", "readme.TXT", "b.lst"}) {
    WriteFile(scratch / "area/" + name, "");
  }
  mkdir((scratch / "area/sub.zip").c_str(), 0755);
  mkdir((scratch / "area/subdir").c_str(), 0755);
  mkfifo((scratch / "area/fifo").c_str(), 0644);
  symlink("zz.zip", (scratch / "area/link.zip").c_str());
  symlink("subdir", (scratch / "area/linkdir").c_str());
  symlink("missing", (scratch / "area/dangling").c_str());
  WriteFile(scratch / "area/PAIRS", ". DIR30\r\n");
}

std::string Unlisted(const std::vector<std::string>& names, const std::string& dir = ".") {
  std::string lines;
  for (const std::string& name : names) lines += "Unlisted: " + dir + "\\" + name + "\r\n";
  return lines;
}

const char kScan[] =
    "Keeping: .\\GAME.ZIP\r\n"
    "Skipping: .\\GONE.ZIP 255\r\n"
    "Keeping: .\\NOTE.TXT.\r\n"
    "Keeping: .\\SUB.ZIP\r\n";

TEST(Unlisted, FilesThatNoEntryNames) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<std::string> all = {"Aa.zip",
                                        "PAIRS",
                                        "averylongname.zip",
                                        "b.lst",
                                        "link.zip",
                                        "my file.zip",
                                        "readme.TXT",
                                        "zz.zip",
                                        "\xc3\x9c"
                                        "bersicht.zip"};
  const Case kCases[] = {
      {{".", "DIR30", "--unlisted"}, kBanner + std::string(kScan) + Unlisted(all)},
      {{"--dry-run", "--unlisted", ".", "DIR30"}, kBanner + std::string(kScan) + Unlisted(all)},
      {{"--unlisted", "--ignore=*.txt", "--ignore=[a-b]*", "--ignore=PAIRS", ".", "DIR30"},
       kBanner + std::string(kScan) +
           Unlisted({"link.zip", "my file.zip", "zz.zip",
                     "\xc3\x9c"
                     "bersicht.zip"})},
      {{"@PAIRS", "--unlisted", "--ignore=*"},
       kBanner + std::string("Working On:  LstPrune . DIR30\r\n")},
      {{"--unlisted", "@PAIRS", "--ignore=*Z*"},
       kBanner + std::string("Working On:  LstPrune . DIR30\r\n") +
           Unlisted({"PAIRS", "b.lst", "readme.TXT"})},
      // Without the option, not a line more.
      {{".", "DIR30", "--ignore=*"}, kBanner + std::string(kScan)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ScratchDir scratch;
    Area(scratch);
    RunResult result = RunProgram(scratch / "area", c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 0);
  }
}

// The directory as the console names it, and a listing elsewhere: its
// backup's name in the directory is just another file.
TEST(Unlisted, NamedAsTheConsoleNamesTheDirectory) {
  ScratchDir scratch;
  mkdir((scratch / "files").c_str(), 0755);
  mkdir((scratch / "pcb").c_str(), 0755);
  WriteFile(scratch / "pcb/DIR30", "A.ZIP        a\r\n");
  for (const char* name : {"a.zip", "DIR30.BAK", "b.zip"}) WriteFile(scratch / "files/" + name, "");
  RunResult result = RunProgram(scratch.path, {"--unlisted", "C:\\FILES\\", "C:\\PCB\\DIR30"},
                                {"LSTPRUNE_DRIVES=C=" + scratch.path});
  EXPECT_EQ(result.out, kBanner + std::string("Keeping: C:\\FILES\\A.ZIP\r\n") +
                            Unlisted({"DIR30.BAK", "b.zip"}, "C:\\FILES"));
}

}  // namespace
}  // namespace lstprune::testing
