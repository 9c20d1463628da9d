// The command tail rebuilt from the arguments Linux hands over.
#include "host/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/command_line.h"

namespace lstprune::testing {
namespace {

std::string TailOf(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"lstprune"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return host::CommandTail(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandTail, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(TailOf({}), "");
  EXPECT_EQ(TailOf({"d:\\files", "dir30", "/Msg"}), "d:\\files dir30 /Msg");
  EXPECT_EQ(TailOf({"d:\\my files", "", "say \"hi\""}), "\"d:\\my files\" \"\" \"say \"\"hi\"\"\"");
}

// Splitting the tail gives the shell's words back.
TEST(CommandTail, SplittingGivesTheArgumentsBack) {
  const std::vector<std::vector<std::string>> kCases = {
      {"d:\\files", "c:\\pcb\\dir30"},
      {"d:\\my files", "c:\\pcb\\dir30", "/msg"},
      {"", "x"},
      {"x", ""},
      {"", ""},
      {"\""},
      {"\"\"", "a\"b", "\"lead", "trail\""},
      {" lead", "trail ", "two  blanks"},
      {"tab\there", "caf\xc3\xa9"},
      {"a, b"},  // a quoted part keeps its comma
      {std::string(300, 'x'), std::string(200, ' ')},
  };
  for (const std::vector<std::string>& args : kCases) {
    EXPECT_EQ(SplitWords(TailOf(args)), args) << TailOf(args);
  }
}

TEST(CommandTail, ACommaInAnArgumentStillSeparates) {
  EXPECT_EQ(SplitWords(TailOf({"d:\\files,dir30"})),
            (std::vector<std::string>{"d:\\files", "dir30"}));
  EXPECT_EQ(SplitWords(TailOf({",d:\\files,,", "dir30,"})),
            (std::vector<std::string>{"d:\\files", "dir30"}));
}

}  // namespace
}  // namespace lstprune::testing
