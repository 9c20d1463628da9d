#include "services/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/test_dir.h"

namespace lstprune::testing {
namespace {

using std::string_literals::operator""s;

TEST(ConsoleWriteTest, WritesExactlyTheTextsBytes) {
  ScratchDir scratch;
  const std::string out = scratch / "stdout";
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  int f = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(f, 0);
  // Nothing of the test runner's own output may land in the file.
  fflush(stdout);
  dup2(f, STDOUT_FILENO);
  close(f);
  // NUL, trailing blanks, a text without CR LF, an empty text, bytes above 127.
  const std::string texts[] = {"Error: \0x"s + std::string(66, ' ') + "\r\n", "no line end", "",
                               "\r\n\xff\x1a\r\n"};
  std::string expected;
  for (const std::string& text : texts) {
    ConsoleWrite(text);
    expected += text;
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(ReadFile(out), expected);
}

}  // namespace
}  // namespace lstprune::testing
