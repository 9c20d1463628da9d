// The look at the keyboard for a lone Esc.
#include "host/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace lstprune::testing {
namespace {

bool Lone(const std::string& bytes) {
  return host::HoldsLoneEsc(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(HoldsLoneEsc, TellsTheEscKeyFromEscapeSequences) {
  struct Case {
    std::string bytes;
    bool lone;
  };
  const Case kCases[] = {
      {"", false},
      {"abc\r\n", false},
      {"\x1b", true},
      {"ab\x1b", true},
      {"\x1b"
       "ab",
       true},
      {"\x1b\x1b", true},
      {"\x1b[A", false},     // arrow up
      {"\x1bOP", false},     // F1
      {"\x1b[1;5C", false},  // Ctrl-arrow right
      {"\x1b[15~", false},   // F5
      {"\x1b[2 q", false},   // an intermediate byte
      {"x\x1b[Dy\x1bOQz", false},
      {"\x1b[A\x1b", true},
      {"\x1b\x1b[A", true},
      {"\x1b[A\x1b"
       "x\x1b[B",
       true},
      {"\x1bOA\x1bOB\x1b[C", false},
      // A sequence broken off by another Esc: that Esc is the key.
      {"\x1b[\x1b", true},
      {"\x1b[1;\x1b", true},
      {"\x1bO\x1b", true},
  };
  for (const Case& c : kCases) {
    std::string shown;
    for (char ch : c.bytes) shown += ch == '\x1b' ? std::string("ESC ") : std::string(1, ch) + " ";
    EXPECT_EQ(Lone(c.bytes), c.lone) << shown;
  }
}

// Puts `fd` in place of standard input for the test, and back afterwards.
struct StdinFrom {
  explicit StdinFrom(int fd) : saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
  int saved;
};

TEST(EscWaiting, StandardInputThatIsNoTerminalIsNeverRead) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
  {
    StdinFrom in(fds[0]);
    host::TerminalSetup();
    EXPECT_FALSE(host::EscWaiting());
    host::TerminalRestore();
  }
  char byte = 0;
  EXPECT_EQ(read(fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, '\x1b');
  close(fds[0]);
  close(fds[1]);
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  void TearDown() override {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  // Types the bytes and waits until they can be read on the terminal's side.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    struct pollfd p = {slave, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
  }

  int master = -1;
  int slave = -1;
};

TEST_F(TerminalTest, KeysAreLookedAtWithoutEchoAndSettingsComeBack) {
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    StdinFrom in(slave);
    host::TerminalSetup();
    struct termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG);  // Ctrl-C still ends the run

    EXPECT_FALSE(host::EscWaiting());  // nothing waiting: no wait either
    Type("x\x1b[A");
    EXPECT_FALSE(host::EscWaiting());
    Type("\x1b");
    EXPECT_TRUE(host::EscWaiting());
    EXPECT_FALSE(host::EscWaiting());  // taken, not left for the next pair
    host::TerminalRestore();
    EXPECT_FALSE(host::EscWaiting());  // no look once the terminal is given back
  }
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

// A job started in the background ("lstprune ... &") must not be stopped by
// the system for touching its terminal: it leaves the terminal alone.
TEST_F(TerminalTest, ABackgroundJobLeavesTheTerminalAlone) {
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  pid_t session = fork();
  ASSERT_GE(session, 0);
  if (session == 0) {
    // A session whose controlling terminal is the pty, like a login shell.
    if (setsid() < 0) _exit(10);
    int tty = open(ptsname(master), O_RDWR);
    if (tty < 0) _exit(11);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);  // a process group of its own, not the foreground one
      dup2(tty, STDIN_FILENO);
      host::TerminalSetup();
      bool esc = host::EscWaiting();
      host::TerminalRestore();
      struct termios now;
      _exit(tcgetattr(tty, &now) == 0 && (now.c_lflag & ICANON) && !esc ? 0 : 12);
    }
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      _exit(13);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(session, &status, 0), session);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "13: stopped by the system";
}

}  // namespace
}  // namespace lstprune::testing
