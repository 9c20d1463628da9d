// Whether the file that an entry names is in the directory.
#ifndef LSTPRUNE_CLEANER_PRESENCE_H_
#define LSTPRUNE_CLEANER_PRESENCE_H_

#include <cstdint>
#include <string_view>

#include "services/text.h"

namespace lstprune {

// 0 when the file named by `entry_path` (whose value is `entry`) is present.
// Without the open test an attribute query: 255 when it fails for any reason.
// With it, an open with `access` (the program's access code, or looking
// only in a dry run): the low 8 bits of its error code.
// The open takes the name up to its first blank from `name_start` on, so that
// a blank in the directory part does not make every file of the area absent.
// With `found`, a present file that the pinned directory index holds gets its
// host name there (empty otherwise), for a look at its size and date.
std::uint8_t TestPresence(const NameField& entry_path, Text entry, bool open_test,
                          std::uint8_t access, std::size_t name_start,
                          std::string_view* found = nullptr);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_PRESENCE_H_
