// Files reached by a name as the program spells it (a drive, backslashes,
// any case), opened or created for one of the program's own files.
#ifndef LSTPRUNE_SERVICES_NAMED_FILE_H_
#define LSTPRUNE_SERVICES_NAMED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/codes.h"
#include "host/files.h"
#include "services/text.h"

namespace lstprune {

// A file opened by name: where the host found it, what it was when opened,
// and its handle, closed (and so unlocked) when the object goes.
struct NamedFile {
  std::string host_path;
  host::FileStamp stamp;
  host::Handle handle;
  // With OpenInDirectory: the file's directory, held, and its name there.
  host::Handle dir;
  std::string name;
};

// Opens the file that `name` names (up to its first blank at or after
// `blank_from`, a-z in upper case) with a DOS access mode.
Status OpenNamed(Text name, std::uint8_t access, NamedFile* file, std::size_t blank_from = 0);

// OpenNamed that first opens the file's directory and keeps it, so that the
// file and every file beside it are reached through that one handle.
Status OpenInDirectory(Text name, std::uint8_t access, NamedFile* file);

// Makes `name` a new, empty file of this run, open and locked. As the DOS
// create service answers, any failure is 5, "Access Denied", except a name
// that another run holds (32) and an unmapped drive (15); the status keeps
// the system's reason.
Status CreateNamed(Text name, NamedFile* file);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_NAMED_FILE_H_
