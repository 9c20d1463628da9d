// A line reader written straight from the line rules, to hold the program's
// line file against: CR LF ends a line; a lone LF is stored, refused (36) or
// ends a line, as the mode says; Ctrl-Z ends a line, or the file when it opens
// one; a TAB moves on to the next multiple of 8; a line is cut at 255
// characters and its rest skipped. A line that must be cut and holds a CR of
// its own (lines ended by CR alone) is refused where lone line feeds are.
#ifndef LSTPRUNE_TESTS_SUPPORT_REFERENCE_READER_H_
#define LSTPRUNE_TESTS_SUPPORT_REFERENCE_READER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/codes.h"
#include "services/line_reader.h"

namespace lstprune::testing {

// One read from `start`: code 0 with the record (255 characters, blank
// padded) and where the next line starts, or 33 (end of file) or 36 (refused).
struct ReferenceLine {
  ErrorNumber code = 0;
  std::string record;
  std::size_t next = 0;
  bool ctrl_z = false;  // code 33 from a Ctrl-Z that opens the line
};
ReferenceLine ReferenceRead(std::string_view file, std::size_t start, BareLineFeed feeds);

// Every record of the file, read from its start up to the first non-zero code.
struct ReferenceLines {
  std::vector<std::string> records;
  ErrorNumber end = 0;       // the code that ended reading
  std::size_t consumed = 0;  // the bytes the records took
  bool ctrl_z = false;       // the end was a Ctrl-Z that opens a line
};
ReferenceLines ReferenceReadAll(std::string_view file, BareLineFeed feeds);

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_SUPPORT_REFERENCE_READER_H_
