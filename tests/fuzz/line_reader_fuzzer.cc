// The line reader over arbitrary file contents, in each of the three ways of
// taking a lone line feed: every record it delivers, and the code it ends
// with, must be those of the reference reader, and reading must end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "services/line_reader.h"
#include "services/named_file.h"
#include "support/reference_reader.h"
#include "support/test_dir.h"

namespace lstprune::testing {
namespace {

// Where the reader's first block of the file ends.
constexpr std::size_t kBlockEnd = 64 * 1024;

// `length` bytes of full-width CR LF lines (the first one takes up the rest):
// cheap to read, and each starts within the block.
std::string Filler(std::size_t length) {
  constexpr std::size_t kLine = kRecordWidth + 2;
  std::size_t lines = length / kLine;
  std::size_t rest = length % kLine;
  if (rest == 1) {  // no line is one byte long: make one line a byte longer
    --lines;
    rest += kLine;
  }
  std::string filler;
  if (rest > 0) filler += std::string(rest - 2, 'y') + "\r\n";
  for (std::size_t i = 0; i < lines; ++i) filler += std::string(kRecordWidth, 'x') + "\r\n";
  return filler;
}

const char* ModeName(BareLineFeed feeds) {
  switch (feeds) {
    case BareLineFeed::kStore:
      return "store";
    case BareLineFeed::kRefuse:
      return "refuse";
    case BareLineFeed::kEndsLine:
      return "ends line";
  }
  return "?";
}

void CheckReads(const std::string& bytes, BareLineFeed feeds) {
  const ReferenceLines reference = ReferenceReadAll(bytes, feeds);
  const std::vector<std::string>& expected = reference.records;
  const std::uint16_t expected_end = reference.end;

  NameField name;
  Assign("in.txt", &name);
  LineField record;
  NamedFile file;
  FUZZ_CHECK(OpenNamed(name.value(), AccessCode, &file).ok(), "open");
  LineReader reader(feeds);
  FUZZ_CHECK(reader.Start(file.handle.get(), file.stamp.size).ok(), "start");

  std::size_t reads = 0;
  Status status;
  for (;;) {
    // Every line takes at least one byte of the file: more reads than bytes
    // is a loop.
    FUZZ_CHECK(reads <= bytes.size(), ModeName(feeds));
    status = reader.Next(&record);
    if (!status.ok()) break;
    FUZZ_CHECK(reads < expected.size(), std::string(ModeName(feeds)) + ": more lines than " +
                                            std::to_string(expected.size()));
    FUZZ_CHECK(record.value() == expected[reads],
               std::string(ModeName(feeds)) + " line " + std::to_string(reads + 1) + ": " +
                   Printable(TrimRight(record.value())) + " expected " +
                   Printable(TrimRight(expected[reads])));
    ++reads;
  }
  FUZZ_CHECK(status.code == expected_end, std::string(ModeName(feeds)) + ": ended with " +
                                              std::to_string(status.code) + ", expected " +
                                              std::to_string(expected_end));
  FUZZ_CHECK(reads == expected.size(), ModeName(feeds));

  // Rewind starts again at the first line.
  reader.Rewind();
  status = reader.Next(&record);
  if (expected.empty()) {
    FUZZ_CHECK(status.code == expected_end, "reread");
  } else {
    FUZZ_CHECK(status.ok() && record.value() == expected[0], "reread");
  }
  // The close is the handle's, and unlocks the file for the next mode.
  file.handle.Reset();
  FUZZ_CHECK(!file.handle.valid(), "close");
}

}  // namespace
}  // namespace lstprune::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lstprune::testing;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // An input that begins with 0xFF puts the rest (from its third byte) near
  // the end of the first read block, at a distance that its second byte sets,
  // so that its first line runs across the block boundary.
  if (size > 2 && data[0] == 0xFF) {
    bytes = Filler(kBlockEnd - lstprune::kRecordWidth - 2 - data[1]) + bytes.substr(2);
  }
  InDirectory in(ScratchPath());
  WriteFile("IN.TXT", bytes);
  for (auto feeds : {lstprune::BareLineFeed::kStore, lstprune::BareLineFeed::kRefuse,
                     lstprune::BareLineFeed::kEndsLine}) {
    CheckReads(bytes, feeds);
  }
  return 0;
}
