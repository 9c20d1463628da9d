// The banner and the usage text, and when the usage text is written.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace lstprune::testing {
namespace {

const char kUsage[] =
    "\r\n"
    "Syntax is:\r\n"
    "\r\n"
    "    LSTPRUNE directory listing\r\n"
    "             - check single directory/listing pair.\r\n"
    "    LSTPRUNE directory listing /Msg\r\n"
    "             - check single directory/listing pair, but instead\r\n"
    "               of removing file info listing, replace it with\r\n"
    "               \"*** File Not On Disk! ***\r\n"
    "    LSTPRUNE @list \r\n"
    "             - check a list of directory/listing pairs, in the format\r\n"
    "               \"directory listing\", similar to that used on the command line\r\n"
    "               above.\r\n"
    "    LSTPRUNE !dir.lst\r\n"
    "             - check a PCBoard DIR.LST format file. Name and path are\r\n"
    "               not limited to DIR.LST.\r\n"
    "\r\n"
    "Example:\r\n"
    "    LSTPRUNE D:\\FILES\\WINDOWS C:\\PCB\\GEN\\DIR30.\r\n"
    "\r\n";

TEST(Usage, LinesHaveTheirLengths) {
  const int kLengths[] = {2,  12, 2,  32, 53, 37, 65, 63, 43, 21,
                          71, 78, 23, 23, 71, 40, 2,  10, 49, 2};
  std::string usage = kUsage;
  std::size_t at = 0;
  for (int length : kLengths) {
    std::size_t end = usage.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(static_cast<int>(end + 2 - at), length) << usage.substr(at, end - at);
    at = end + 2;
  }
  EXPECT_EQ(at, usage.size());
}

TEST(Usage, WrittenAfterTheBanner) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case kCases[] = {
      {{}, 2},
      {{" , ,"}, 2},
      {{"?"}, 0},
      {{"?", "dir30"}, 0},
      {{"d:\\files"}, 2},
      {{"\\", "dir30"}, 2},
      {{"", ""}, 2},
      {{"d:\\files", ""}, 2},
      {{"d:\\files\tc:\\pcb\\dir30"}, 2},  // a tab does not separate
      {{"?,dir30"}, 0},
  };
  ScratchDir scratch;
  for (const Case& c : kCases) {
    RunResult result = RunProgram(scratch.path, c.args);
    EXPECT_EQ(result.out, std::string(kBanner) + kUsage);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(Snapshot(scratch.path).size(), 0u);
}

}  // namespace
}  // namespace lstprune::testing
