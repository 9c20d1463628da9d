#include "cleaner/presence.h"

#include <string>

#include "host/dir_index.h"
#include "services/error_state.h"
#include "services/line_file.h"

namespace lstprune {

namespace {
LineField test_line;  // never read
// One for every test: its buffers are not made anew for each entry.
LineFile test_file;
}  // namespace

std::uint8_t TestPresence(const NameField& entry_path, Text entry, bool open_test,
                          std::size_t name_start) {
  if (!open_test) {
    return host::NameExists(entry) ? 0 : 255;
  }
  test_file.NameSource = &entry_path;
  test_file.Record = &test_line;
  test_file.NameBlankFrom = name_start;
  OpenFile(&test_file, AccessCode);
  std::uint8_t code = static_cast<std::uint8_t>(ErrorCode & 0xff);
  CloseFile(&test_file);
  return code;
}

}  // namespace lstprune
