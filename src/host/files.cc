#include "host/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/paths.h"

namespace lstprune::host {

namespace {

bool ReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

bool looking_only = false;

bool Locks(std::uint8_t mode) {
  std::uint8_t sharing = mode & 0x70;
  return sharing == 0x10 || sharing == 0x20 || sharing == 0x30;
}

}  // namespace

void OpenForLookingOnly() {
  looking_only = true;
}

namespace {

void FillStamp(const struct stat& st, FileStamp* stamp) {
  stamp->mode = st.st_mode;
  stamp->owner = st.st_uid;
  stamp->group = st.st_gid;
  stamp->device = st.st_dev;
  stamp->inode = st.st_ino;
  stamp->size = static_cast<unsigned long long>(st.st_size);
  stamp->changed_sec = st.st_mtim.tv_sec;
  stamp->changed_nsec = st.st_mtim.tv_nsec;
}

}  // namespace

ErrorNumber Open(const std::string& path, std::uint8_t mode, int* fd, FileStamp* stamp) {
  int access = mode & 3;
  bool look = looking_only && access != 0;
  int flags = access == 0 || look ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  // O_NONBLOCK: a FIFO must not make the open wait for a writer. It changes
  // nothing for the regular files that are all we keep.
  int f = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f < 0) {
    // Write access to a directory: refused as a directory, not as a missing name.
    return errno == EISDIR ? kAccessDenied : CodeForErrno(errno, path);
  }
  struct stat st;
  if (fstat(f, &st) != 0) {
    int err = errno;
    close(f);
    return CodeForErrno(err, path);
  }
  if (!S_ISREG(st.st_mode) || (access != 0 && ReadOnly(st))) {
    close(f);
    return kAccessDenied;
  }
  // What the open for writing would have refused: no permission to write, a
  // read-only file system.
  if (look && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    int err = errno;
    close(f);
    return CodeForErrno(err, path);
  }
  if (Locks(mode) && flock(f, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(f);
    return err == EWOULDBLOCK ? kAlreadyLocked : CodeForErrno(err, path);
  }
  *fd = f;
  if (stamp != nullptr) FillStamp(st, stamp);
  return 0;
}

namespace {

// Whether `path` names the file `st` describes, not a link to it.
bool Names(const std::string& path, const struct stat& st) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// Removes an old file of the name unless it is protected: 0 when the name is
// free now, else the code that the new file's open gives.
ErrorNumber ClearOldName(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : CodeForErrno(errno, path);
  if (S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0 ? 0 : kAccessDenied;
  if (!S_ISREG(st.st_mode) || ReadOnly(st)) return kAccessDenied;
  int f = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f < 0) return errno == ENOENT ? 0 : kAccessDenied;
  ErrorNumber code = 0;
  if (flock(f, LOCK_EX | LOCK_NB) != 0) {
    code = errno == EWOULDBLOCK ? kAlreadyLocked : kAccessDenied;
  } else if (fstat(f, &st) != 0) {
    code = kAccessDenied;
  } else if (Names(path, st) && unlink(path.c_str()) != 0) {
    // Only while we hold the file that the name still names: another run
    // that removed it first may have put its own, locked, in its place.
    code = kAccessDenied;
  }
  close(f);
  return code;
}

}  // namespace

ErrorNumber CreateFresh(const std::string& path, int* fd) {
  // Another run may clear and create the name between our steps: a few
  // tries, then the name counts as held.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (ErrorNumber code = ClearOldName(path); code != 0) return code;
    int f = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (f < 0) {
      if (errno == EEXIST) continue;
      int err = errno;
      struct stat st;
      // What an open of the name would have said: a missing name is missing.
      if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return CodeForErrno(ENOENT, path);
      return err == ENOENT || err == ENOTDIR ? CodeForErrno(err, path) : kAccessDenied;
    }
    if (flock(f, LOCK_EX | LOCK_NB) != 0) {
      close(f);
      continue;
    }
    *fd = f;
    return 0;
  }
  return kAlreadyLocked;
}

ErrorNumber ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return kAccessDenied;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return 0;
}

ErrorNumber WriteAt(int fd, std::uint64_t offset, const char* data, std::size_t size,
                    std::size_t* written) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  *written = done;
  return done == size ? 0 : kAccessDenied;
}

ErrorNumber Sync(int fd) {
  return fsync(fd) == 0 ? 0 : kAccessDenied;
}

void Close(int fd) {
  close(fd);
}

void RemoveIfThere(const std::string& path) {
  (void)Remove(path);
}

ErrorNumber Remove(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeForErrno(errno, path);
  if (S_ISDIR(st.st_mode) || ReadOnly(st)) return kAccessDenied;
  if (unlink(path.c_str()) != 0) return CodeForErrno(errno, path);
  return 0;
}

ErrorNumber RenameOnto(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(to.c_str(), &st) == 0 && ReadOnly(st)) return kAccessDenied;
  if (rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    if (err == EXDEV) return kCrossDevice;
    // The source was there a moment ago: a missing name is on the target's side.
    if (err == ENOENT && lstat(from.c_str(), &st) == 0) return CodeForErrno(err, to);
    return CodeForErrno(err, from);
  }
  return 0;
}

ErrorNumber Rename(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return CodeForErrno(errno, from);
  if (ReadOnly(st)) return kAccessDenied;
  return RenameOnto(from, to);
}

ErrorNumber Movable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeForErrno(errno, path);
  if (S_ISLNK(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode) || ReadOnly(st)) return kAccessDenied;
  return 0;
}

ErrorNumber MoveName(const std::string& from, const std::string& to) {
  if (ErrorNumber code = Movable(from); code != 0) return code;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  return RenameOnto(from, to);
}

ErrorNumber ExchangeNames(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return kNoExchange;
  if (err == EXDEV) return kCrossDevice;
  return CodeForErrno(err, a);
}

ErrorNumber SameBytes(int a, int b, bool* same) {
  *same = false;
  std::vector<char> left(1 << 16), right(1 << 16);
  for (std::uint64_t offset = 0;;) {
    std::size_t got_left = 0, got_right = 0;
    if (ErrorNumber code = ReadAt(a, offset, left.data(), left.size(), &got_left); code != 0) {
      return code;
    }
    if (ErrorNumber code = ReadAt(b, offset, right.data(), right.size(), &got_right); code != 0) {
      return code;
    }
    if (got_left != got_right ||
        !std::equal(left.begin(), left.begin() + got_left, right.begin())) {
      return 0;
    }
    if (got_left == 0) break;
    offset += got_left;
  }
  *same = true;
  return 0;
}

ErrorNumber Link(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) return 0;
  int err = errno;
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) return kNoHardLinks;
  if (err == EXDEV) return kCrossDevice;
  return CodeForErrno(err, to);
}

ErrorNumber LinkBeside(const std::string& from, const std::string& to, std::string* helper_path) {
  static unsigned made = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string helper =
        ParentOf(to) + "/.lstprune-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    ErrorNumber code = Link(from, helper);
    if (code == 0) *helper_path = helper;
    if (code == 0 || errno != EEXIST) return code;
  }
  return kAccessDenied;
}

ErrorNumber StampOf(int fd, FileStamp* stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return kAccessDenied;
  FillStamp(st, stamp);
  return 0;
}

ErrorNumber FollowName(const std::string& path, std::string* final_path, FileStamp* stamp) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeForErrno(errno, path);
  *final_path = path;
  if (S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return CodeForErrno(errno, path);
    *final_path = resolved;
    free(resolved);
    if (stat(final_path->c_str(), &st) != 0) return CodeForErrno(errno, *final_path);
  }
  FillStamp(st, stamp);
  return 0;
}
ErrorNumber SyncParent(const std::string& path) {
  int f = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f < 0) return CodeForErrno(errno, path);
  ErrorNumber code = fsync(f) == 0 ? 0 : kAccessDenied;
  close(f);
  return code;
}

bool StillNames(const std::string& path, int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && Names(path, st);
}

ErrorNumber RenameHeld(const std::string& from, int fd, const std::string& to) {
  // Ours, and so no read-only file: only the new name is checked.
  if (!StillNames(from, fd)) return kAccessDenied;
  return RenameOnto(from, to);
}

ErrorNumber RemoveHeld(const std::string& path, int fd) {
  if (!StillNames(path, fd)) return kAccessDenied;
  return unlink(path.c_str()) == 0 ? 0 : CodeForErrno(errno, path);
}

bool OnOtherFileSystem(const FileStamp& file, const std::string& path) {
  struct stat dir;
  return stat(ParentOf(path).c_str(), &dir) == 0 && file.device != dir.st_dev;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ErrorNumber Removable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeForErrno(errno, path);
  if (S_ISDIR(st.st_mode) || ReadOnly(st)) return kAccessDenied;
  return 0;
}

ErrorNumber CopyOwnership(const FileStamp& from, int to) {
  // No sync of its own: the caller syncs the file after this.
  if (fchown(to, from.owner, from.group) != 0) {
    // Not ours to give away; keep the group at least where we can.
    (void)!fchown(to, static_cast<uid_t>(-1), from.group);
  }
  return fchmod(to, from.mode & 07777) == 0 ? 0 : kAccessDenied;
}

ErrorNumber CopyBeside(int from, const std::string& to, std::string* helper_path, int* helper_fd) {
  std::string helper = ParentOf(to) + "/.lstprune-XXXXXX";
  // mkstemp makes a new file (O_EXCL): nothing of another's is written through.
  int out = mkstemp(helper.data());
  if (out < 0) return CodeForErrno(errno, to);
  ErrorNumber code = flock(out, LOCK_EX | LOCK_NB) == 0 ? 0 : kAccessDenied;
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t offset = 0; code == 0;) {
    std::size_t got = 0, written = 0;
    code = ReadAt(from, offset, buffer.data(), buffer.size(), &got);
    if (code != 0 || got == 0) break;
    code = WriteAt(out, offset, buffer.data(), got, &written);
    offset += got;
  }
  FileStamp stamp;
  if (code == 0) code = StampOf(from, &stamp);
  if (code == 0) code = CopyOwnership(stamp, out);
  if (code == 0) code = Sync(out);
  if (code != 0) {
    unlink(helper.c_str());
    close(out);
    return code;
  }
  *helper_path = helper;
  *helper_fd = out;
  return 0;
}

}  // namespace lstprune::host
