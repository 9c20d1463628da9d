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

// What each command line sets, and what it leaves to the DOS command tail.
TEST(LongOptions, FormsAsGetoptLongTakesThem) {
  struct Case {
    Args args;
    Args dos_args;
    std::string report;
    Args ignore;
  };
  const Case kCases[] = {
      // A value in the next argument, whatever it begins with.
      {{"--report", "r.tsv", "d:\\files", "dir30"}, {"d:\\files", "dir30"}, "r.tsv", {}},
      {{"d:\\files", "--report", "--dry-run", "dir30"}, {"d:\\files", "dir30"}, "--dry-run", {}},
      // A "--" taken as a value ends nothing.
      {{"--report", "--", "x"}, {"x"}, "--", {}},
      {{"--report", "--version"}, {}, "--version", {}},
      {{"--ignore", "-x", "--ig=*.txt", "--ignore", "—y"}, {}, "", {"-x", "*.txt", "—y"}},
      // Prefixes, and the last value counting.
      {{"--rep=a", "--rep", "b=c", "@list"}, {"@list"}, "b=c", {}},
      // DOS words: drives, paths, lists, the usage mark, a lone "-", a
      // dash before no letter; after "--" every word.
      {{"C:\\FILES", "/Msg", "@list", "!dir.lst", "?", "-", "-5", "/32", "\\", "dir-x"},
       {"C:\\FILES", "/Msg", "@list", "!dir.lst", "?", "-", "-5", "/32", "\\", "dir-x"},
       "",
       {}},
      {{"x", "--", "-dry-run", "—dry-run", "–s", "--nope", "-h", "--help"},
       {"x", "-dry-run", "—dry-run", "–s", "--nope", "-h", "--help"},
       "",
       {}},
  };
  for (const Case& c : kCases) {
    Taken taken = Take(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(taken.verdict, OptionsVerdict::kRun) << taken.problem;
    EXPECT_EQ(taken.dos_args, c.dos_args);
    EXPECT_EQ(taken.settings.ReportFile, c.report);
    EXPECT_EQ(taken.settings.IgnorePatterns, c.ignore);
  }
}

TEST(LongOptions, PrefixesAndSwitches) {
  Taken taken = Take(
      {"--dry", "--sum", "--pl", "--add", "--up", "--ma", "5%", "--ba=3", "--sk", "--k", "--un"});
  EXPECT_EQ(taken.verdict, OptionsVerdict::kRun) << taken.problem;
  EXPECT_TRUE(taken.settings.DryRun && taken.settings.Summary && taken.settings.Plain &&
              taken.settings.AddUnlisted && taken.settings.Update && taken.settings.SkipUnchanged &&
              taken.settings.KeepGoing && taken.settings.Unlisted);
  EXPECT_EQ(taken.settings.MaxGoneText, "5%");
  EXPECT_EQ(taken.settings.Backups, 3);
  EXPECT_FALSE(taken.settings.Restore);
}

TEST(LongOptions, LastValueCountsButIgnoreAddsUp) {
  Taken taken = Take({"--report=a.tsv", "--ignore=*.txt", "--report=b=c.tsv", "--unlisted",
                      "--ignore=files.bbs", "--unlisted", "--max-gone=5", "--max-gone", "10%"});
  EXPECT_EQ(taken.verdict, OptionsVerdict::kRun);
  EXPECT_EQ(taken.settings.ReportFile, "b=c.tsv");
  EXPECT_EQ(taken.settings.IgnorePatterns, (Args{"*.txt", "files.bbs"}));
  EXPECT_TRUE(taken.settings.Unlisted);
  EXPECT_EQ(taken.settings.MaxGone, 10u);
  EXPECT_TRUE(taken.settings.MaxGonePercent);
}

TEST(LongOptions, Problems) {
  struct Case {
    Args args;
    std::string problem;
  };
  const Case kCases[] = {
      {{"--dryrun"}, "unrecognized option '--dryrun'"},
      {{"--DRY-RUN"}, "unrecognized option '--DRY-RUN'"},
      {{"--nope=1"}, "unrecognized option '--nope=1'"},
      {{"---"}, "unrecognized option '---'"},
      {{"--=x"}, "unrecognized option '--=x'"},
      {{"--dry-run=yes"}, "option '--dry-run' takes no value"},
      {{"--dry=yes"}, "option '--dry-run' takes no value"},
      {{"--summary="}, "option '--summary' takes no value"},
      {{"--report"}, "option '--report' needs a value"},
      {{"--rep"}, "option '--report' needs a value"},
      {{"--report="}, "option '--report' needs a value"},
      {{"--report", ""}, "option '--report' needs a value"},
      {{"x", "--ignore"}, "option '--ignore' needs a value"},
      {{"--help=me"}, "option '--help' takes no value"},
      {{"--max", "x"}, "invalid value 'x' for '--max-gone'"},
      // Ambiguous prefixes name their possibilities in the table's order.
      {{"--re"}, "option '--re' is ambiguous; possibilities: '--report' '--restore'"},
      {{"--re=x"}, "option '--re' is ambiguous; possibilities: '--report' '--restore'"},
      {{"--u"}, "option '--u' is ambiguous; possibilities: '--unlisted' '--update'"},
      {{"--s"}, "option '--s' is ambiguous; possibilities: '--summary' '--skip-unchanged'"},
      // Mistyped options, never DOS words: a dash too few, a typographic
      // dash (em, en, figure, horizontal bar, minus).
      {{"c:\\files", "dir30", "-dry-run"}, "unrecognized option '-dry-run'"},
      {{"-n", "c:\\files", "dir30"}, "unrecognized option '-n'"},
      {{"-hx"}, "unrecognized option '-hx'"},
      {{"-v"}, "unrecognized option '-v'"},
      {{"—dry-run"}, "unrecognized option '—dry-run'"},
      {{"–summary"}, "unrecognized option '–summary'"},
      {{"‒x"}, "unrecognized option '‒x'"},
      {{"―x"}, "unrecognized option '―x'"},
      {{"−x"}, "unrecognized option '−x'"},
      // Undoing has no dry run.
      {{"--restore", "--dry-run"}, "'--restore' cannot be used with '--dry-run'"},
      {{"--dry", "x", "--rest"}, "'--restore' cannot be used with '--dry-run'"},
      // The first problem is told, the DOS arguments do not matter.
      {{"dir", "--dryrun", "-x", "--report"}, "unrecognized option '--dryrun'"},
  };
  for (const Case& c : kCases) {
    Taken taken = Take(c.args);
    EXPECT_EQ(taken.verdict, OptionsVerdict::kWrong) << c.args[0];
    EXPECT_EQ(taken.problem, c.problem);
  }
}

TEST(LongOptions, HelpAndVersionWinOverEverything) {
  struct Case {
    Args args;
    OptionsVerdict verdict;
  };
  const Case kCases[] = {
      {{"--dryrun", "x", "--help", "--report"}, OptionsVerdict::kHelp},
      {{"--version", "--help"}, OptionsVerdict::kVersion},
      {{"--report=r", "--version"}, OptionsVerdict::kVersion},
      {{"-dry-run", "—x", "--re", "-V"}, OptionsVerdict::kVersion},
      {{"--restore", "--dry-run", "-h"}, OptionsVerdict::kHelp},
      {{"--he"}, OptionsVerdict::kHelp},
      {{"x", "--vers", "--h"}, OptionsVerdict::kVersion},
      // After "--" it is a DOS argument like any other.
      {{"--", "--help"}, OptionsVerdict::kRun},
      {{"--", "-V"}, OptionsVerdict::kRun},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Take(c.args).verdict, c.verdict) << c.args[0];
  }
}

// With --restore every option that only steers a cleaning is taken, so that
// the night's own command line with --restore added undoes the night.
TEST(LongOptions, RestoreTakesTheNightsOptions) {
  Taken taken = Take({"--max-gone=50%", "--keep-going", "--backups=7", "--skip-unchanged",
                      "--unlisted", "--ignore=*.txt", "--add-unlisted", "--update", "--summary",
                      "--plain", "--report", "r.tsv", "@pairs.lst", "--restore"});
  EXPECT_EQ(taken.verdict, OptionsVerdict::kRun) << taken.problem;
  EXPECT_EQ(taken.dos_args, (Args{"@pairs.lst"}));
  EXPECT_TRUE(taken.settings.Restore);
}

// The rows that the next options add: a value that a setter refuses, options
// that do not go together, and a name that begins another.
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
    {"max", "", "", "", nullptr, &RunSettings::Plain},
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

TEST(LongOptions, AnExactNameWinsOverAPrefix) {
  Taken taken = Take({"--max"}, kTestTable);
  EXPECT_EQ(taken.verdict, OptionsVerdict::kRun);
  EXPECT_TRUE(taken.settings.Plain);
  EXPECT_EQ(Take({"--max-", "x"}, kTestTable).problem, "invalid value 'x' for '--max-gone'");
  EXPECT_EQ(Take({"--ma"}, kTestTable).problem,
            "option '--ma' is ambiguous; possibilities: '--max-gone' '--max'");
}

TEST(Report, FieldsEscapeBackslashTabAndLineEnds) {
  EXPECT_EQ(EscapeField("C:\\PCB\tx\r\ny\x1a\xb0 "), "C:\\\\PCB\\tx\\r\\ny\x1a\xb0 ");
  EXPECT_EQ(EscapeField(""), "");
}

}  // namespace
}  // namespace lstprune::testing
