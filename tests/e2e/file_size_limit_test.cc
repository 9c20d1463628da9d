// A file-size limit (ulimit -f) fails a write like a full disk: the pair whose
// copy outgrows it is left as it was, and the run goes on with the rest.
#include <gtest/gtest.h>

#include <string>

#include "support/file_area.h"
#include "support/harness.h"

namespace lstprune::testing {
namespace {

TEST(FileSizeLimit, AListingBeyondTheLimitIsLeftAndTheRunGoesOn) {
  ScratchDir scratch;
  for (const char* listing : {"BIG", "L2", "L3"}) MakeListArea(scratch, "files", listing);
  // About 340 KiB, where the limit lets 256 KiB be written. The limit holds
  // for the console's output file too: the lines of the lost records fit.
  std::string big = kListAreaListing;
  for (int i = 0; i < 1500; ++i) {
    big += "GAME.ZIP     12345  01-02-95  " + std::string(200, 'x') + "\r\n";
  }
  WriteFile(scratch / "BIG", big);
  WriteFile(scratch / "PAIRS", "FILES BIG\r\nFILES L2\r\nFILES L3\r\n");
  RunResult result =
      RunWrapped(scratch.path, {"/bin/sh", "-c", "ulimit -f 512; exec \"$0\" \"$@\""}, {"@PAIRS"});
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string start = std::string(kBanner) + Announce("FILES BIG");
  const std::string end = Announce("FILES L2") + Announce("FILES L3");
  ASSERT_GT(result.out.size(), start.size() + end.size());
  EXPECT_EQ(result.out.substr(0, start.size()), start);
  EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end);
  const std::string lost = ErrorLine("Error Adding to Temp File: ", "Access Denied");
  EXPECT_EQ(result.out.find(lost), start.size()) << result.out;
  EXPECT_NE(result.err.find("writing the copy: File too large\n"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(scratch / "BIG"), big);
  EXPECT_FALSE(FileExists(scratch / "BIG.BAK"));
  EXPECT_FALSE(FileExists(scratch / "TEMP$$$.$$$"));
  for (const char* listing : {"L2", "L3"}) {
    EXPECT_EQ(ReadFile(scratch / listing), kListAreaCleaned) << listing;
    EXPECT_EQ(ReadFile(scratch / (std::string(listing) + ".BAK")), kListAreaListing) << listing;
  }
}

}  // namespace
}  // namespace lstprune::testing
