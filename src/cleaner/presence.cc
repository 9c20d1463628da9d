#include "cleaner/presence.h"

#include "host/dir_index.h"
#include "services/named_file.h"

namespace lstprune {

std::uint8_t TestPresence(const NameField& entry_path, Text entry, bool open_test,
                          std::uint8_t access, std::size_t name_start, std::string_view* found) {
  if (!open_test) {
    return host::NameExists(entry, found) ? 0 : 255;
  }
  NamedFile file;
  Status status = OpenNamed(entry_path.value(), access, &file, name_start);
  // The open found the file through the index: the index names its entry.
  if (status.ok() && found != nullptr) *found = host::IndexedName(entry);
  return static_cast<std::uint8_t>(status.code & 0xff);
}

}  // namespace lstprune
