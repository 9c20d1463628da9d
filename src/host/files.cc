#include "host/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "host/names.h"
#include "services/error_state.h"

namespace lstprune::host {

namespace {

bool ReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

bool Locks(std::uint8_t mode) {
  std::uint8_t sharing = mode & 0x70;
  return sharing == 0x10 || sharing == 0x20 || sharing == 0x30;
}

}  // namespace

int Open(const std::string& path, std::uint8_t mode, int* fd) {
  int access = mode & 3;
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int f = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (f < 0) return CodeForErrno(errno, path);
  struct stat st;
  if (fstat(f, &st) != 0) {
    int err = errno;
    close(f);
    return CodeForErrno(err, path);
  }
  if (S_ISDIR(st.st_mode) || (access != 0 && ReadOnly(st))) {
    close(f);
    return kAccessDenied;
  }
  if (Locks(mode) && flock(f, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(f);
    return err == EWOULDBLOCK ? kAlreadyLocked : CodeForErrno(err, path);
  }
  *fd = f;
  return 0;
}

int CreateEmpty(const std::string& path) {
  // A symbolic link is replaced, never written through: the file it points
  // to is not the one the name asks for.
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && unlink(path.c_str()) != 0) {
    return kAccessDenied;
  }
  int f = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (f < 0) return kAccessDenied;
  struct stat st;
  int code = 0;
  if (fstat(f, &st) != 0 || ReadOnly(st) || !S_ISREG(st.st_mode) ||
      flock(f, LOCK_EX | LOCK_NB) != 0 || ftruncate(f, 0) != 0) {
    code = kAccessDenied;
  }
  close(f);
  return code;
}

int ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got) {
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

int WriteAt(int fd, std::uint64_t offset, const char* data, std::size_t size,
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

int SizeOf(int fd, std::uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return kAccessDenied;
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int Sync(int fd) {
  return fsync(fd) == 0 ? 0 : kAccessDenied;
}

void Close(int fd) {
  close(fd);
}

int Remove(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeForErrno(errno, path);
  if (S_ISDIR(st.st_mode) || ReadOnly(st)) return kAccessDenied;
  if (unlink(path.c_str()) != 0) return CodeForErrno(errno, path);
  return 0;
}

int Rename(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return CodeForErrno(errno, from);
  if (ReadOnly(st)) return kAccessDenied;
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

int Link(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) return 0;
  int err = errno;
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) return kNoHardLinks;
  return CodeForErrno(err, to);
}

int SyncParent(const std::string& path) {
  int f = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f < 0) return CodeForErrno(errno, path);
  int code = fsync(f) == 0 ? 0 : kAccessDenied;
  close(f);
  return code;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int Removable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeForErrno(errno, path);
  if (S_ISDIR(st.st_mode) || ReadOnly(st)) return kAccessDenied;
  return 0;
}

namespace {

// Owner and group where we may set them; the permission bits always.
int TakeOwnership(int fd, const struct stat& st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away; keep the group at least where we can.
    (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  return fchmod(fd, st.st_mode & 07777) == 0 ? 0 : kAccessDenied;
}

}  // namespace

int CopyOwnership(const std::string& from, const std::string& to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return CodeForErrno(errno, from);
  int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return CodeForErrno(errno, to);
  // No sync of its own: the caller syncs the file after this.
  int code = TakeOwnership(fd, st);
  close(fd);
  return code;
}

int CopyInto(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return CodeForErrno(errno, from);
  std::string helper = ParentOf(to) + "/.lstprune-XXXXXX";
  int out = mkstemp(helper.data());
  if (out < 0) {
    int err = errno;
    close(in);
    return CodeForErrno(err, to);
  }
  int code = 0;
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t offset = 0;;) {
    std::size_t got = 0, written = 0;
    code = ReadAt(in, offset, buffer.data(), buffer.size(), &got);
    if (code != 0 || got == 0) break;
    code = WriteAt(out, offset, buffer.data(), got, &written);
    if (code != 0) break;
    offset += got;
  }
  struct stat st;
  if (code == 0) code = fstat(in, &st) == 0 ? TakeOwnership(out, st) : kAccessDenied;
  if (code == 0) code = Sync(out);
  close(out);
  close(in);
  if (code == 0) code = Rename(helper, to);
  if (code != 0) {
    unlink(helper.c_str());
    return code;
  }
  return SyncParent(to);
}

}  // namespace lstprune::host
