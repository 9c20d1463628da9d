#include "support/reference_reader.h"

#include <algorithm>

namespace lstprune::testing {

// A line is the bytes up to its terminator: the first CR LF pair, Ctrl-Z, or
// (where line feeds count) a lone LF, or else the end of the file. Only then
// is it rendered into the record.
ReferenceLine ReferenceRead(std::string_view file, std::size_t start, BareLineFeed feeds) {
  constexpr char kCtrlZ = 26;
  const std::size_t size = file.size();
  ReferenceLine line;
  if (start >= size) {
    line.code = kEndOfFile;
    return line;
  }
  std::size_t end = start;
  std::size_t terminator = 0;
  bool lone_feed = false;
  for (; end < size; ++end) {
    char b = file[end];
    if (b == kCtrlZ) {
      terminator = 1;
      break;
    }
    if (b == '\r' && end + 1 < size && file[end + 1] == '\n') {
      terminator = 2;
      break;
    }
    if (b == '\n' && feeds != BareLineFeed::kStore) {
      terminator = 1;
      lone_feed = true;
      break;
    }
  }
  if (end == start && terminator == 1 && !lone_feed) {
    line.code = kEndOfFile;
    line.ctrl_z = true;
    return line;
  }
  if (lone_feed && feeds == BareLineFeed::kRefuse) {
    line.code = kInvalidDataFile;
    return line;
  }
  line.record.assign(kRecordWidth, ' ');
  std::size_t column = 0;
  std::size_t i = start;
  for (; i < end && column < kRecordWidth; ++i) {
    if (file[i] == '\t') {
      column = std::min(kRecordWidth, (column / 8 + 1) * 8);
    } else {
      line.record[column++] = file[i];
    }
  }
  bool cut = i < end;
  if (cut && feeds == BareLineFeed::kRefuse &&
      file.substr(start, end - start).find('\r') != std::string_view::npos) {
    line.code = kInvalidDataFile;
    return line;
  }
  line.next = end + terminator;
  return line;
}

ReferenceLines ReferenceReadAll(std::string_view file, BareLineFeed feeds) {
  ReferenceLines lines;
  for (;;) {
    ReferenceLine line = ReferenceRead(file, lines.consumed, feeds);
    if (line.code != 0) {
      lines.end = line.code;
      lines.ctrl_z = line.ctrl_z;
      return lines;
    }
    lines.records.push_back(line.record);
    lines.consumed = line.next;
  }
}

}  // namespace lstprune::testing
