// Words, options, the two arguments and the run mode.
#include "front/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/pair.h"
#include "cleaner/settings.h"

namespace lstprune::testing {
namespace {

using Words = std::vector<std::string>;

TEST(SplitWords, BlanksCommasAndQuotes) {
  struct Case {
    std::string tail;
    Words words;
  };
  const Case kCases[] = {
      {"", {}},
      {" , ,,  ", {}},
      {" d:\\files  c:\\pcb\\dir30 ", {"d:\\files", "c:\\pcb\\dir30"}},
      {",a,, ,b,", {"a", "b"}},
      {"a\tb\t c", {"a\tb\t", "c"}},  // a tab is part of the word
      {"\"d:\\my files\" x", {"d:\\my files", "x"}},
      {"\"a, b\",c", {"a, b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"x\"y", {"x", "y"}},                 // the closing quote ends the word
      {"ab\"c d\"e f", {"abc d", "e", "f"}},  // a quote inside a word opens a part
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"\",\"\"", {"", ""}},
      {"\"\"\"\"", {"\""}},
      {"\"never closed, x y", {"never closed, x y"}},
      {"a \"b\"\"", {"a", "b\""}},  // the doubled quote leaves the part open
      {"a\"", {"a"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(SplitWords(c.tail), c.words) << c.tail;
}

TEST(HasOption, TheWordBeginsWithTheOptionInAnyCase) {
  EXPECT_TRUE(HasOption({"x", "/320"}, "/32"));
  EXPECT_TRUE(HasOption({"/nobackup"}, "/NOBACKUP"));
  EXPECT_TRUE(HasOption({"/MSGS"}, "/Msg"));
  EXPECT_TRUE(HasOption({"/mSg"}, "/Msg"));
  EXPECT_FALSE(HasOption({"/3"}, "/32"));
  EXPECT_FALSE(HasOption({"x/32"}, "/32"));
  EXPECT_FALSE(HasOption({" /32"}, "/32"));
  EXPECT_FALSE(HasOption({"/NOBACK"}, "/NOBACKUP"));
  EXPECT_FALSE(HasOption({}, "/Msg"));
  // Only a to z fold: "/M\xd3G" is not "/MSG".
  EXPECT_FALSE(HasOption({"/M\xd3G"}, "/Msg"));
  // A word with a second separator is a Linux path.
  EXPECT_FALSE(HasOption({"/msgs/uploads"}, "/Msg"));
  EXPECT_FALSE(HasOption({"/32bit\\files"}, "/32"));
  EXPECT_FALSE(HasOption({"/NOBACKUP/"}, "/NOBACKUP"));
  EXPECT_TRUE(HasOption({"/msg.d"}, "/Msg"));
}

struct Expected {
  std::string tail;
  RunMode mode;
  std::string directory;
  std::string listing;
  bool open_test = false;
  bool no_backup = false;
  bool notice = false;
};

TEST(ReadCommandLine, ArgumentsOptionsAndRunMode) {
  const std::string a60(60, 'a'), A60(60, 'A');
  const std::vector<Expected> kCases = {
      {"", RunMode::kUsage, "", ""},
      {" , , ", RunMode::kUsage, "", ""},
      {"?", RunMode::kHelp, "?", ""},
      {"? dir30", RunMode::kHelp, "?", "DIR30"},
      {"d:\\files", RunMode::kUsage, "D:\\FILES", ""},
      {"d:\\files \"\"", RunMode::kUsage, "D:\\FILES", ""},
      {"\"\" dir30", RunMode::kUsage, "", "DIR30"},
      {"\\ dir30", RunMode::kUsage, "", "DIR30"},
      {"@", RunMode::kPairList, "@", ""},
      {"!", RunMode::kDirectoryList, "!", ""},
      {"@pairs.lst /nobackup", RunMode::kPairList, "@PAIRS.LST", "/NOBACKUP", false, true},
      {"!c:\\pcb\\dir.lst", RunMode::kDirectoryList, "!C:\\PCB\\DIR.LST", ""},
      {"d:\\files c:\\pcb\\dir30", RunMode::kSinglePair, "D:\\FILES", "C:\\PCB\\DIR30"},
      {"d:\\files\\ c:\\pcb\\dir30\\", RunMode::kSinglePair, "D:\\FILES", "C:\\PCB\\DIR30\\"},
      {"d:\\files\\\\ x", RunMode::kSinglePair, "D:\\FILES\\", "X"},
      {"c:\\ c:\\pcb\\dir30", RunMode::kSinglePair, "C:", "C:\\PCB\\DIR30"},
      {"d:\\files,c:\\pcb\\dir30", RunMode::kSinglePair, "D:\\FILES", "C:\\PCB\\DIR30"},
      {"\"d:\\my files\" c:\\pcb\\dir30", RunMode::kSinglePair, "D:\\MY FILES", "C:\\PCB\\DIR30"},
      {"\" \t d:\\files\\  \" \"\tdir30 \"", RunMode::kSinglePair, "D:\\FILES", "DIR30"},
      {"d:\\caf\xe9s\\\xe0x c:\\\xfc", RunMode::kSinglePair, "D:\\CAF\xe9S\\\xe0X", "C:\\\xfc"},
      {"d:\\files c:\\pcb\\dir30 /msg /nobackup /32", RunMode::kSinglePair, "D:\\FILES",
       "C:\\PCB\\DIR30", true, true, true},
      {"d:\\files c:\\pcb\\dir30 /32BIT /NoBackups", RunMode::kSinglePair, "D:\\FILES",
       "C:\\PCB\\DIR30", true, true, false},
      {"/Msg d:\\files c:\\pcb\\dir30", RunMode::kSinglePair, "/MSG", "D:\\FILES", false, false,
       true},
      // Linux paths that begin like an option are paths, never options.
      {"/msgs/uploads /nobackup.d/dir30 /32bit\\files", RunMode::kSinglePair, "/MSGS/UPLOADS",
       "/NOBACKUP.D/DIR30"},
      {"/msgs/uploads dir30 /msg /32", RunMode::kSinglePair, "/MSGS/UPLOADS", "DIR30", true, false,
       true},
      // 70 characters keep their first 63; the backslash test looks at the 63rd.
      {"d:\\" + a60 + "bbbbbbb x", RunMode::kSinglePair, "D:\\" + A60, "X"},
      {"d:\\" + a60.substr(1) + "\\bbbbbbb x", RunMode::kSinglePair, "D:\\" + A60.substr(1), "X"},
      {"d:\\" + a60 + "\\bbbbbb x", RunMode::kSinglePair, "D:\\" + A60, "X"},
      {"\"d:\\" + a60.substr(2) + "\\ bbbbbbb\" x", RunMode::kSinglePair, "D:\\" + A60.substr(2),
       "X"},
      {"x c:\\" + a60 + "bbbbbbb", RunMode::kSinglePair, "X", "C:\\" + A60},
  };
  for (const Expected& c : kCases) {
    RunSettings settings;
    Pair pair = MakePair("stale", "stale");
    EXPECT_EQ(ReadCommandLine(c.tail, &settings, &pair), c.mode) << c.tail;
    EXPECT_EQ(pair.Directory.value(), c.directory) << c.tail;
    EXPECT_EQ(pair.Listing.value(), c.listing) << c.tail;
    EXPECT_EQ(settings.OpenTest, c.open_test) << c.tail;
    EXPECT_EQ(settings.NoBackup, c.no_backup) << c.tail;
    EXPECT_EQ(settings.NoticeMode, c.notice) << c.tail;
  }
}

}  // namespace
}  // namespace lstprune::testing
