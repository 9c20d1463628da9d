#include "services/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/error_text.h"
#include "services/named_file.h"
#include "support/test_dir.h"

namespace lstprune::testing {
namespace {

constexpr std::size_t kWidth = 96;

// A record of 96 bytes numbered `n`, with CR, LF and NUL bytes inside.
std::string NumberedRecord(int n) {
  std::string record = "REC" + std::to_string(n) + "\r\n";
  record.push_back('\0');
  record.push_back('\x1a');
  record.push_back('\t');
  while (record.size() < kWidth)
    record.push_back(static_cast<char>('a' + (record.size() + n) % 26));
  return record;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Assign("DIR.LST", &name); }
  std::string Record() const { return std::string(record, kWidth); }
  void Fill(char c) { std::memset(record, c, kWidth); }
  // Opens the file in `name` and starts the reader on it.
  Status Open() {
    Status status = OpenNamed(name.value(), AccessCode, &file);
    if (status.ok()) status = reader.Start(file.handle.get(), file.stamp.size);
    return status;
  }
  // Opens DIR.LST holding `bytes` and reads it to the end.
  std::vector<std::string> ReadAll(const std::string& bytes) {
    WriteFile(scratch / "DIR.LST", bytes);
    EXPECT_EQ(Open().code, 0);
    std::vector<std::string> records;
    Status status;
    for (;;) {
      Fill('?');
      status = reader.Next();
      if (!status.ok()) break;
      records.push_back(Record());
    }
    EXPECT_EQ(status.code, kEndOfFile);
    EXPECT_EQ(Record(), std::string(kWidth, '?')) << "a read at the end changed the record";
    return records;
  }

  ScratchDir scratch;
  InDirectory in_dir{scratch.path};
  NameField name;
  char record[kWidth];
  NamedFile file;
  RecordReader reader{record, kWidth};
};

TEST_F(RecordFileTest, RecordsOfWholeAndShortFiles) {
  const std::string a = NumberedRecord(1), b = NumberedRecord(2);
  struct Case {
    std::string bytes;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"", {}},
      {a, {a}},
      {a + b, {a, b}},
      {a + b + "12345678", {a, b, "12345678" + std::string(88, ' ')}},
      {"\r\n", {"\r\n" + std::string(94, ' ')}},
      {a.substr(0, 95), {a.substr(0, 95) + " "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(ReadAll(c.bytes), c.records);
    // Still at the end: a second read gives 33 again.
    EXPECT_EQ(reader.Next().code, kEndOfFile);
    // Closing is the handle's: the file goes, unlocked, with it.
    file.handle.Reset();
    EXPECT_FALSE(file.handle.valid());
  }
}

// A reader started again reads from the file's start: the rewind.
TEST_F(RecordFileTest, RewindDeliversTheFirstRecordAgain) {
  const std::string a = NumberedRecord(1), b = NumberedRecord(2);
  EXPECT_EQ(ReadAll(a + b + "x").size(), 3u);
  const std::uint64_t size = file.stamp.size;
  EXPECT_EQ(reader.Start(file.handle.get(), size).code, 0);
  EXPECT_EQ(reader.Next().code, 0);
  EXPECT_EQ(Record(), a);
  reader.Next();
  EXPECT_EQ(Record(), b);
  // Rewind in the middle, too.
  EXPECT_EQ(reader.Start(file.handle.get(), size).code, 0);
  reader.Next();
  EXPECT_EQ(Record(), a);
}

TEST_F(RecordFileTest, LargeFileCrossesTheReadBuffer) {
  // Records straddle the read buffer's end; the last one is short.
  std::string bytes;
  std::vector<std::string> expected;
  for (int n = 0; n < 1500; ++n) {
    expected.push_back(NumberedRecord(n));
    bytes += expected.back();
  }
  bytes += "tail";
  expected.push_back("tail" + std::string(kWidth - 4, ' '));
  std::vector<std::string> got = ReadAll(bytes);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "record " << i;
}

TEST_F(RecordFileTest, NoByteBeforeTheSizeIsInvalidData) {
  // The size is taken at the open; a file cut short since yields nothing.
  WriteFile(scratch / "DIR.LST", NumberedRecord(1) + NumberedRecord(2));
  ASSERT_EQ(Open().code, 0);
  ASSERT_EQ(truncate((scratch / "DIR.LST").c_str(), 0), 0);
  Fill('?');
  Status status = reader.Next();
  EXPECT_EQ(status.code, kInvalidDataFile);
  EXPECT_EQ(ErrorText(status.code), "Invalid Data File" + std::string(63, ' '));
  EXPECT_EQ(Record(), std::string(kWidth, '?'));
}

TEST_F(RecordFileTest, FailedOpenLeavesTheFileClosed) {
  Assign("NOPE.LST", &name);
  Status status = Open();
  EXPECT_EQ(status.code, kFileNotFound);
  EXPECT_EQ(ErrorText(status.code), "File Not Found" + std::string(66, ' '));
  EXPECT_FALSE(file.handle.valid());
  // The reader was never started: every read, again and again, is refused.
  Fill('?');
  for (int i = 0; i < 2; ++i) {
    status = reader.Next();
    EXPECT_EQ(status.code, kFileNotOpen);
    EXPECT_EQ(ErrorText(status.code), "File Not Open" + std::string(67, ' '));
  }
  EXPECT_EQ(Record(), std::string(kWidth, '?'));
}

TEST_F(RecordFileTest, OpenErrors) {
  mkdir((scratch / "SUB").c_str(), 0755);
  WriteFile(scratch / "RO.LST", NumberedRecord(1));
  chmod((scratch / "RO.LST").c_str(), 0444);
  WriteFile(scratch / "HELD.LST", NumberedRecord(1));
  int held = open((scratch / "HELD.LST").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  struct Case {
    const char* name;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"NOPE.LST", kFileNotFound},  {"NODIR\\DIR.LST", kPathNotFound},
      {"SUB", kAccessDenied},       {"RO.LST", kAccessDenied},
      {"HELD.LST", kAlreadyLocked}, {"Q:\\DIR.LST", kInvalidDrive},
      {"", kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assign(c.name, &name);
    EXPECT_EQ(Open().code, c.code);
    EXPECT_FALSE(file.handle.valid());
  }
  close(held);
}

TEST_F(RecordFileTest, OpenTwiceAndRecoveryAfterAFailure) {
  WriteFile(scratch / "DIR.LST", NumberedRecord(7));
  // The name field is cut at its first blank and upper-cased.
  Assign("dir.lst extra", &name);
  ASSERT_EQ(Open().code, 0);
  // A second open of the file it holds is refused: the file is locked.
  NamedFile again;
  EXPECT_EQ(OpenNamed(name.value(), AccessCode, &again).code, kAlreadyLocked);
  EXPECT_FALSE(again.handle.valid());
  EXPECT_TRUE(file.handle.valid());
  // The failed open changed nothing: reading goes on from the start.
  Status status = reader.Next();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(ErrorText(status.code), std::string(80, ' '));
  EXPECT_EQ(Record(), NumberedRecord(7));
}

}  // namespace
}  // namespace lstprune::testing
