// The long options: which arguments they are, what they set, and the words
// of their errors.
#include "front/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/settings.h"
#include "services/report.h"

namespace lstprune::testing {
namespace {

using Args = std::vector<std::string>;

struct Taken {
  OptionsVerdict verdict;
  RunSettings settings;
  Args dos_args;
  std::string problem;
};

Taken Take(const Args& args, std::span<const LongOption> table = OptionTable()) {
  Taken taken;
  taken.verdict = TakeLongOptions(args, table, &taken.settings, &taken.dos_args, &taken.problem);
  return taken;
}

TEST(LongOptions, TakenOutOfTheArgumentsUpToALoneDoubleDash) {
  Taken taken = Take(
      {"--dry-run", "d:\\files", "--summary", "dir30", "/Msg", "--", "--unlisted", "--", "-x"});
  EXPECT_EQ(taken.verdict, OptionsVerdict::kRun);
  EXPECT_EQ(taken.dos_args, (Args{"d:\\files", "dir30", "/Msg", "--unlisted", "--", "-x"}));
  EXPECT_TRUE(taken.settings.DryRun);
  EXPECT_TRUE(taken.settings.Summary);
  EXPECT_FALSE(taken.settings.Unlisted);
}

TEST(LongOptions, LastValueCountsButIgnoreAddsUp) {
  Taken taken = Take({"--report=a.tsv", "--ignore=*.txt", "--report=b=c.tsv", "--unlisted",
                      "--ignore=files.bbs", "--unlisted"});
  EXPECT_EQ(taken.verdict, OptionsVerdict::kRun);
  EXPECT_EQ(taken.settings.ReportFile, "b=c.tsv");
  EXPECT_EQ(taken.settings.IgnorePatterns, (Args{"*.txt", "files.bbs"}));
  EXPECT_TRUE(taken.settings.Unlisted);
}

TEST(LongOptions, Problems) {
  struct Case {
    Args args;
    std::string problem;
  };
  const Case kCases[] = {
      {{"--dryrun"}, "unrecognized option '--dryrun'"},
      {{"--dry"}, "unrecognized option '--dry'"},  // no abbreviations
      {{"--DRY-RUN"}, "unrecognized option '--DRY-RUN'"},
      {{"--nope=1"}, "unrecognized option '--nope=1'"},
      {{"---"}, "unrecognized option '---'"},
      {{"--dry-run=yes"}, "option '--dry-run' takes no value"},
      {{"--summary="}, "option '--summary' takes no value"},
      {{"--report"}, "option '--report' needs a value"},
      {{"--report="}, "option '--report' needs a value"},
      {{"--ignore"}, "option '--ignore' needs a value"},
      {{"--help=me"}, "option '--help' takes no value"},
      // The first problem is told, the DOS arguments do not matter.
      {{"dir", "--report", "--dryrun"}, "option '--report' needs a value"},
  };
  for (const Case& c : kCases) {
    Taken taken = Take(c.args);
    EXPECT_EQ(taken.verdict, OptionsVerdict::kWrong) << c.args[0];
    EXPECT_EQ(taken.problem, c.problem);
  }
}

TEST(LongOptions, HelpAndVersionWinOverEverything) {
  EXPECT_EQ(Take({"--dryrun", "x", "--help", "--report"}).verdict, OptionsVerdict::kHelp);
  EXPECT_EQ(Take({"--version", "--help"}).verdict, OptionsVerdict::kVersion);
  EXPECT_EQ(Take({"--report", "--version"}).verdict, OptionsVerdict::kVersion);
  // After "--" it is a DOS argument like any other.
  EXPECT_EQ(Take({"--", "--help"}).verdict, OptionsVerdict::kRun);
}

// The rows that the next options add: a value that a setter refuses, and
// options that do not go together.
bool SetNumber(Text value, RunSettings*) {
  return value.find_first_not_of("0123456789") == Text::npos;
}
bool SetFlag(Text, RunSettings*) {
  return true;
}
constexpr LongOption kTestTable[] = {
    {"max-gone", "N", "", "", SetNumber},
    {"restore", "", "", "unlisted dry-run", SetFlag},
    {"unlisted", "", "", "", SetFlag},
    {"dry-run", "", "", "", SetFlag},
};

TEST(LongOptions, InvalidValuesAndOptionsThatDoNotGoTogether) {
  EXPECT_EQ(Take({"--max-gone=12"}, kTestTable).verdict, OptionsVerdict::kRun);
  EXPECT_EQ(Take({"--max-gone=x"}, kTestTable).problem, "invalid value 'x' for '--max-gone'");
  EXPECT_EQ(Take({"--unlisted", "--restore"}, kTestTable).problem,
            "'--restore' cannot be used with '--unlisted'");
  EXPECT_EQ(Take({"--restore", "--dry-run"}, kTestTable).problem,
            "'--restore' cannot be used with '--dry-run'");
  EXPECT_EQ(Take({"--restore", "--max-gone=1"}, kTestTable).verdict, OptionsVerdict::kRun);
}

TEST(Report, FieldsEscapeBackslashTabAndLineEnds) {
  EXPECT_EQ(EscapeField("C:\\PCB\tx\r\ny\x1a\xb0 "), "C:\\\\PCB\\tx\\r\\ny\x1a\xb0 ");
  EXPECT_EQ(EscapeField(""), "");
}

}  // namespace
}  // namespace lstprune::testing
