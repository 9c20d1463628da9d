// File services on host paths. Each returns a Status (host/codes.h): the
// program's error number, the errno behind it and what was being done.
#ifndef LSTPRUNE_HOST_FILES_H_
#define LSTPRUNE_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/codes.h"

namespace lstprune::host {

// What a file was at one moment: which file, how long, when last changed, and
// its permission bits and owner.
struct FileStamp {
  unsigned long long device = 0, inode = 0, size = 0;
  long long changed_sec = 0, changed_nsec = 0;
  // The last change of the file itself, not only of its bytes: a link or a
  // rename sets it too.
  long long status_sec = 0, status_nsec = 0;
  unsigned mode = 0, owner = 0, group = 0;
  // The same file, as long and as last changed (mode and owner aside).
  bool SameContent(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           changed_sec == o.changed_sec && changed_nsec == o.changed_nsec;
  }
};

// An open file descriptor of the run's, closed when the object goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(int fd) : fd_(fd) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : fd_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens with a DOS open mode: bits 0-1 access (0 read, 1 write, 2 both);
// sharing 0x10, 0x20 or 0x30 takes an exclusive flock without waiting (held
// until Close; a conflict gives 32). Asking for write access to a read-only
// file (no write bit at all, whoever we are) gives 5, and so does a name that
// is no regular file (a directory, FIFO, socket or device): it is never read
// as an empty file, and a FIFO never makes the open wait.
// `stamp`, when given, gets the file's stamp as it was opened.
Status Open(const std::string& path, std::uint8_t mode, int* fd, FileStamp* stamp = nullptr);
// The same for `path` relative to the directory open as `dir`.
Status OpenIn(int dir, const std::string& path, std::uint8_t mode, int* fd, FileStamp* stamp);
// kLookingOnly opens for reading only, yet refuses and locks exactly as
// AccessCode would.
// Makes `path` name a new, empty file of this run, open for reading and
// writing and locked until closed. An old file of that name that no run holds
// is removed first, never written through (it may be a second name of some
// other file, or a link); a read-only one, a directory, FIFO, socket or
// device gives 5 and stays; one that another run holds gives 32. Any other
// failure gives what an open of the name would: 2 or 3 when it is not there,
// else 5.
Status CreateFresh(const std::string& path, int* fd);
Status ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got);
// Writes as much as the file takes; a short write leaves *written < size and
// gives 5.
Status WriteAt(int fd, std::uint64_t offset, const char* data, std::size_t size,
               std::size_t* written);
Status Sync(int fd);
void Close(int fd);

// Deletes a file by name; a read-only file gives 5.
Status Remove(const std::string& path);
// Renames within a file system; refuses a read-only source or a read-only
// file of the new name (5).
Status Rename(const std::string& from, const std::string& to);
// A second name for the same file; the detour kCrossDevice when the new name
// lies on another file system, kNoHardLinks where the file system has none.
Status Link(const std::string& from, const std::string& to);
// Syncs the directory that holds `path`, so that a rename in it lasts.
Status SyncParent(const std::string& path);
Status StampOf(int fd, FileStamp* stamp);
// The path of the file itself when `path` is a symbolic link (followed to the
// end), else `path`; and that file's stamp.
Status FollowName(const std::string& path, std::string* final_path, FileStamp* stamp);

// Whether a name may be moved as a backup: ok for a regular file that is not
// read-only, or a symbolic link (moved as a name); 2 or 3 when it is not
// there; 5 for a read-only file, a directory or any other kind of file.
Status Movable(const std::string& path);
// Renames what Movable allows onto a name that is free, or a file that is
// neither read-only nor a directory; else 5.
Status MoveName(const std::string& from, const std::string& to);
// Gives two names each other's files in one step; the detour kNoExchange
// where the file system cannot.
Status ExchangeNames(const std::string& a, const std::string& b);
// Whether the two open files hold the same bytes, read from their starts.
Status SameBytes(int a, int b, bool* same);

// Whether two host paths name the same file.
bool SameFile(const std::string& a, const std::string& b);
// Whether `path` itself (not a link) still names the file open as `fd`: a
// name that one step wrote and a later step trusts is checked first.
bool StillNames(const std::string& path, int fd);
// Rename and remove of a file that this run holds open as `fd`: refused (5)
// when the name no longer names that file.
Status RenameHeld(const std::string& from, int fd, const std::string& to);
Status RemoveHeld(const std::string& path, int fd);
// Whether a file could be deleted by name: ok, 2 or 3 when it is not there,
// 5 when it is read-only or a directory.
Status Removable(const std::string& path);
// Gives the file open as `to` the permission bits of the file stamped, and
// its owner and group where we are allowed to; through the handle, so that no
// name can send them to another file.
Status CopyOwnership(const FileStamp& from, int to);
// Copies the bytes of the file open as `from` into the empty file open as
// `to`, with its mode and owner, and syncs it.
Status CopyContents(int from, int to);
// Copies the file open as `from` into a new file of this run beside `to`
// (`*helper_path`, open and locked as `*helper_fd`), with its mode and owner,
// synced: the way across file systems. On failure nothing is left.
Status CopyBeside(int from, const std::string& to, std::string* helper_path, int* helper_fd);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_FILES_H_
