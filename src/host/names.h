// Names as the program spells them (DOS style: drive letters, backslashes,
// upper case) turned into host paths at the moment a file is touched.
#ifndef LSTPRUNE_HOST_NAMES_H_
#define LSTPRUNE_HOST_NAMES_H_

#include <string>
#include <string_view>

namespace lstprune::host {

// Reads the drive map from LSTPRUNE_DRIVES ("C=/srv/bbs/c;D=/mnt/cdrom").
void LoadDriveMap();
// Same, from a given text; entries that are not a letter, "=" and an absolute
// directory are ignored.
void SetDriveMap(std::string_view spec);

// Turns a name into a host path: both separators, mapped drive letters, and
// every component matched case-insensitively against the directory reached so
// far (an exact spelling wins, then the first folded match in byte order; no
// match keeps the name's own spelling). Returns 0, or 2 for an empty name, 15
// for an unmapped drive, 5 when a directory on the way cannot be read.
int ResolveName(std::string_view name, std::string* path);

// Reads the directory that `name` denotes once and answers later resolutions
// of "name\file" from that index, so that testing thousands of entries costs
// one directory read. Returns 0, or the code for a directory that cannot be
// read (3 when it is missing or no directory, 15 for an unmapped drive).
int IndexDirectory(std::string_view name);
void DropDirectoryIndex();

// Whether a host path names an existing file or directory, following
// symbolic links: the attribute query. Uses the index where it applies.
bool Exists(const std::string& path);
// The attribute query by name: ResolveName, then Exists, in one step.
bool NameExists(std::string_view name);

// The code for a path that could not be reached with errno `err`: tells a
// missing file (2) from a missing directory on its way (3).
int CodeForErrno(int err, const std::string& path);

// Host path helpers.
std::string ParentOf(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_NAMES_H_
