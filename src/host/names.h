// Names as the program spells them (DOS style: drive letters, backslashes,
// upper case) turned into host paths at the moment a file is touched.
#ifndef LSTPRUNE_HOST_NAMES_H_
#define LSTPRUNE_HOST_NAMES_H_

#include <string>
#include <string_view>

#include "host/codes.h"

namespace lstprune::host {

// The separators of a name: the backslash, and the slash that DOS takes too.
inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Reads the drive map from LSTPRUNE_DRIVES ("C=/srv/bbs/c;D=/mnt/cdrom").
void LoadDriveMap();
// Same, from a given text; entries that are not a letter, "=" and an absolute
// directory are ignored.
void SetDriveMap(std::string_view spec);

// Turns a name into a host path: both separators, mapped drive letters, and
// every component matched case-insensitively against the directory reached so
// far (an exact spelling wins, then the first folded match in byte order; no
// match keeps the name's own spelling). Returns ok, or 2 for an empty name, 15
// for an unmapped drive, 5 when a directory on the way cannot be read, 4
// when no descriptor is left to read one.
Status ResolveName(std::string_view name, std::string* path);

// The absolute path of the current directory; empty when it cannot be told.
std::string CurrentDirectory();
// A host path as seen from the root: a relative one is taken from the
// current directory, so that a record of it means the same file later.
std::string AbsolutePath(const std::string& path);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_NAMES_H_
