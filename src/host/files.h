// File services on host paths. Each returns 0 or the program's error code
// (DOS numbering, see CodeForErrno); none touches the shared error state.
#ifndef LSTPRUNE_HOST_FILES_H_
#define LSTPRUNE_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace lstprune::host {

// Codes of the host layer's own, outside the message table, for callers that
// have another way to go: a rename across file systems, and a file system
// without hard links.
constexpr int kCrossDevice = 1018;
constexpr int kNoHardLinks = 1001;

// Opens with a DOS open mode: bits 0-1 access (0 read, 1 write, 2 both);
// sharing 0x10, 0x20 or 0x30 takes an exclusive flock without waiting (held
// until Close; a conflict gives 32). Asking for write access to a read-only
// file (no write bit at all, whoever we are) or to a directory gives 5.
int Open(const std::string& path, std::uint8_t mode, int* fd);
// Makes the file exist and be empty. Never empties a read-only file or one
// that another run holds locked; a symbolic link of the name is replaced by
// the new file. Any failure is 5.
int CreateEmpty(const std::string& path);
int ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got);
// Writes as much as the file takes; a short write leaves *written < size and
// gives 5.
int WriteAt(int fd, std::uint64_t offset, const char* data, std::size_t size, std::size_t* written);
int SizeOf(int fd, std::uint64_t* size);
int Sync(int fd);
void Close(int fd);

// Deletes a file by name; a read-only file gives 5.
int Remove(const std::string& path);
// Renames within a file system; refuses a read-only source or a read-only
// file of the new name (5).
int Rename(const std::string& from, const std::string& to);
// A second name for the same file.
int Link(const std::string& from, const std::string& to);
// Syncs the directory that holds `path`, so that a rename in it lasts.
int SyncParent(const std::string& path);
bool IsDirectory(const std::string& path);
// Whether two host paths name the same file.
bool SameFile(const std::string& a, const std::string& b);
// Whether a file could be deleted by name: 0, 2 or 3 when it is not there, 5
// when it is read-only or a directory.
int Removable(const std::string& path);
// Gives `to` the permission bits of `from`, and its owner and group where we
// are allowed to.
int CopyOwnership(const std::string& from, const std::string& to);
// Copies `from` into a new file beside `to` and renames that over `to`, synced:
// the way across file systems.
int CopyInto(const std::string& from, const std::string& to);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_FILES_H_
