// Esc on the terminal ends the run before the next pair; any other waiting key
// is thrown away. The program runs on a pseudo-terminal with the keys already
// typed when it starts.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace lstprune::testing {
namespace {

const char kListing[] = "A.ZIP        here\r\nB.ZIP        gone\r\n";

struct TerminalRun {
  int status = -1;
  std::string screen;  // what the terminal showed, with its CR LF mapping
};

// Runs lstprune files DIR1 in `cwd` on a new pseudo-terminal after typing `keys`.
bool RunOnTerminal(const std::string& cwd, const std::string& keys, TerminalRun* run) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return false;
  if (pid == 0) {
    // The keys must be waiting before the program looks: wait for them here,
    // with the terminal already taking keys one by one.
    struct termios settings;
    tcgetattr(STDIN_FILENO, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    poll(&input, 1, 10000);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::string program = ProgramPath();
    execl(program.c_str(), program.c_str(), "files", "DIR1", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    run->screen.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

TEST(Esc, WaitingEscEndsTheRunBeforeThePair) {
  ScratchDir scratch;
  WriteFile(scratch / "DIR1", kListing);
  mkdir((scratch / "files").c_str(), 0755);
  WriteFile(scratch / "files/a.zip", "");
  const auto before = Snapshot(scratch.path);
  TerminalRun run;
  if (!RunOnTerminal(scratch.path, "\x1b", &run)) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.screen.find("LstPrune v.1.0"), std::string::npos);
  EXPECT_EQ(run.screen.find("Keeping"), std::string::npos) << run.screen;
  EXPECT_EQ(Snapshot(scratch.path), before);
}

TEST(Esc, OtherKeysAndArrowKeysAreThrownAway) {
  ScratchDir scratch;
  WriteFile(scratch / "DIR1", kListing);
  mkdir((scratch / "files").c_str(), 0755);
  WriteFile(scratch / "files/a.zip", "");
  TerminalRun run;
  if (!RunOnTerminal(scratch.path, "x\x1b[A", &run)) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.screen.find("Keeping: FILES\\A.ZIP"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("Skipping: FILES\\B.ZIP 255"), std::string::npos) << run.screen;
  EXPECT_EQ(ReadFile(scratch / "DIR1"), "A.ZIP        here\r\n");
  EXPECT_EQ(ReadFile(scratch / "DIR1.BAK"), kListing);
}

}  // namespace
}  // namespace lstprune::testing
