#include "host/console.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace lstprune::host {

void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, since those below it are open by now.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

namespace {

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void WriteStdout(const char* data, std::size_t size) {
  WriteAll(STDOUT_FILENO, data, size);
}

void WriteStderr(const char* data, std::size_t size) {
  WriteAll(STDERR_FILENO, data, size);
}

}  // namespace lstprune::host
