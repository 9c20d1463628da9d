// Names from CD-ROMs and DOS disks spell their letters in CP437, while Linux
// shows the same files under UTF-8 names: the two meet through a key of the
// text, with case folded as DOS folds it.
#ifndef LSTPRUNE_HOST_CP437_H_
#define LSTPRUNE_HOST_CP437_H_

#include <string>
#include <string_view>

namespace lstprune::host {

// Whether a name holds a byte above 127: only such a name can have a CP437
// spelling that differs from its UTF-8 one.
bool HasHighBytes(std::string_view name);
// The key of a name read as CP437 text.
std::string KeyOfCp437(std::string_view name);
// The key of a name read as UTF-8 text; false when it is no valid UTF-8.
bool KeyOfUtf8(std::string_view name, std::string* key);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_CP437_H_
