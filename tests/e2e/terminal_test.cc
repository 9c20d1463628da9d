// The terminal under job control. The program runs as a job of a small shell
// on a new pseudo-terminal, and the shell does what a user at it would: stop
// the job and let it go on in the foreground or the background, or send it a
// signal. The terminal must come back as it was, and the run must end by
// itself: a hang or a stop fails the test after a bounded wait.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/strace.h"

namespace lstprune::testing {
namespace {

// What the shell does once the program has put its settings on the terminal.
enum class Step {
  kNothing,
  kStopAndForeground,  // Ctrl-Z, then fg; the shell's mode is back meanwhile
  kStopAndBackground,  // Ctrl-Z, then bg
  kQuit,               // Ctrl-\ (SIGQUIT)
};

// The shell's verdicts besides the job's own status.
constexpr int kNeverSetUp = 200;  // the program's settings never came
constexpr int kStopped = 201;     // the job stopped itself
constexpr int kHung = 202;        // the job did not end within the wait
constexpr int kBroken = 203;      // the shell could not do its part

// Generous: a hang guard, not a measure of speed.
constexpr int kWaitMs = 10000;

struct ShellRun {
  int status = -1;  // the job's exit status or 128 + signal, or a verdict
  tcflag_t lflag_before = 0, lflag_after = 0;  // the terminal's, around the job
  std::string screen;                          // what the terminal showed
};

bool ProgramMode(int tty) {
  struct termios now;
  return tcgetattr(tty, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

// Waits for the job to end, stop, or outlast the wait; the shell's verdict.
int AwaitJob(pid_t job) {
  for (int waited = 0; waited < kWaitMs; waited += 10) {
    int status = 0;
    pid_t got = waitpid(job, &status, WNOHANG | WUNTRACED);
    if (got == job && WIFSTOPPED(status)) {
      kill(-job, SIGKILL);
      waitpid(job, &status, 0);
      return kStopped;
    }
    if (got == job) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(10000);
  }
  kill(-job, SIGKILL);
  waitpid(job, nullptr, 0);
  return kHung;
}

// The shell: the session leader on the terminal. Runs `argv` as a foreground
// job in `cwd`, does `step` to it, and leaves its verdict and the terminal's
// settings in `report`.
[[noreturn]] void Shell(const std::string& cwd, std::vector<std::string> argv, Step step,
                        const std::string& report) {
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
  signal(SIGTTOU, SIG_IGN);          // to take the terminal back, as shells do
  struct termios shell_mode;
  if (tcgetattr(STDIN_FILENO, &shell_mode) != 0) _exit(kBroken);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t job = fork();
  if (job < 0) _exit(kBroken);
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    unsetenv("LSTPRUNE_DRIVES");
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);

  int verdict = 0;
  if (step != Step::kNothing) {
    int waited = 0;
    while (!ProgramMode(STDIN_FILENO) && waited < kWaitMs) {
      usleep(1000);
      waited += 1;
    }
    if (!ProgramMode(STDIN_FILENO)) {
      kill(-job, SIGKILL);
      waitpid(job, nullptr, 0);
      verdict = kNeverSetUp;
    }
  }
  if (verdict == 0 && step == Step::kQuit) kill(-job, SIGQUIT);
  if (verdict == 0 && (step == Step::kStopAndForeground || step == Step::kStopAndBackground)) {
    kill(-job, SIGSTOP);
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) _exit(kBroken);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    tcsetattr(STDIN_FILENO, TCSANOW, &shell_mode);
    if (step == Step::kStopAndForeground) tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
  if (verdict == 0) verdict = AwaitJob(job);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  struct termios after;
  tcgetattr(STDIN_FILENO, &after);
  FILE* out = fopen(report.c_str(), "w");
  if (out == nullptr) _exit(kBroken);
  fprintf(out, "%d %lu %lu\n", verdict, static_cast<unsigned long>(shell_mode.c_lflag),
          static_cast<unsigned long>(after.c_lflag));
  fclose(out);
  _exit(0);
}

// Runs the program with `args` in `cwd` as a job on a new pseudo-terminal;
// with `slow`, under strace with every terminal call delayed, so that the
// shell's step lands while the run is under way.
::testing::AssertionResult RunAsJob(const std::string& cwd, const std::vector<std::string>& args,
                                    bool slow, Step step, ShellRun* run) {
  std::vector<std::string> argv;
  if (slow) {
    // -DD: strace out of the job's process group, so that the job is the
    // program itself and the shell's signals reach it alone.
    argv = {kStrace,       "-DD",       "-qq",
            "-o",          "/dev/null", "-E",
            NoLeakCheck(), "-e",        "inject=ioctl:delay_enter=100000"};
  }
  argv.push_back(ProgramPath());
  argv.insert(argv.end(), args.begin(), args.end());
  ScratchDir report_dir;
  const std::string report = report_dir / "report";

  int master = -1;
  pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
  if (shell < 0) return ::testing::AssertionFailure() << "no pseudo-terminal";
  if (shell == 0) Shell(cwd, argv, step, report);
  char buffer[4096];
  // The shell waits at most twice kWaitMs; this only guards the test itself.
  for (int polls = 0; polls < 60; ++polls) {
    struct pollfd output = {master, POLLIN, 0};
    if (poll(&output, 1, 1000) == 0) continue;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the shell and the job are gone
    run->screen.append(buffer, static_cast<std::size_t>(n));
  }
  kill(shell, SIGKILL);
  int status = 0;
  waitpid(shell, &status, 0);
  close(master);
  std::ifstream in(report);
  unsigned long before = 0, after = 0;
  if (!(in >> run->status >> before >> after)) {
    return ::testing::AssertionFailure() << "the shell left no report";
  }
  run->lflag_before = static_cast<tcflag_t>(before);
  run->lflag_after = static_cast<tcflag_t>(after);
  if (run->status == kBroken) return ::testing::AssertionFailure() << "the shell failed";
  if (run->status == kNeverSetUp) {
    return ::testing::AssertionFailure() << "the program never set up the terminal";
  }
  if (run->status == kHung) return ::testing::AssertionFailure() << "the run hung\n" << run->screen;
  if (run->status == kStopped) {
    return ::testing::AssertionFailure() << "the run was stopped\n" << run->screen;
  }
  return ::testing::AssertionSuccess();
}

const char kListing[] = "A.ZIP        here\r\nB.ZIP        gone\r\n";
const char kCleaned[] = "A.ZIP        here\r\n";
constexpr int kPairs = 3;

// Three pairs in a pair list, each with the listing above.
void WritePairs(const ScratchDir& scratch) {
  mkdir((scratch / "files").c_str(), 0755);
  WriteFile(scratch / "files/a.zip", "");
  std::string pairs;
  for (int i = 1; i <= kPairs; ++i) {
    WriteFile(scratch / ("DIR" + std::to_string(i)), kListing);
    pairs += "FILES DIR" + std::to_string(i) + "\r\n";
  }
  WriteFile(scratch / "PAIRS", pairs);
}

void ExpectPairsCleaned(const ScratchDir& scratch) {
  for (int i = 1; i <= kPairs; ++i) {
    EXPECT_EQ(ReadFile(scratch / ("DIR" + std::to_string(i))), kCleaned) << i;
  }
}

constexpr tcflag_t kLineMode = ICANON | ECHO;

class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
    WritePairs(scratch);
  }
  ScratchDir scratch;
};

// After fg the shell's line mode is on the terminal: a read there would wait
// for a whole line, and the look at the next pair must not.
TEST_F(JobControl, StoppedAndContinuedRunDoesNotWaitForALine) {
  ShellRun run;
  ASSERT_TRUE(RunAsJob(scratch.path, {"@PAIRS"}, true, Step::kStopAndForeground, &run));
  EXPECT_EQ(run.status, 0) << run.screen;
  ExpectPairsCleaned(scratch);
  EXPECT_EQ(run.lflag_after & kLineMode, run.lflag_before & kLineMode);
}

// Sent to the background, the run may not touch the terminal's settings (the
// system would stop it): it goes on and ends, and they stay the shell's.
TEST_F(JobControl, RunSentToTheBackgroundEndsByItself) {
  ShellRun run;
  ASSERT_TRUE(RunAsJob(scratch.path, {"@PAIRS"}, true, Step::kStopAndBackground, &run));
  EXPECT_EQ(run.status, 0) << run.screen;
  ExpectPairsCleaned(scratch);
  EXPECT_EQ(run.lflag_after & kLineMode, run.lflag_before & kLineMode);
}

// Ctrl-\ ends the run by SIGQUIT, with the terminal as it was before the run.
TEST_F(JobControl, QuitRestoresTheTerminal) {
  ShellRun run;
  ASSERT_TRUE(RunAsJob(scratch.path, {"@PAIRS"}, true, Step::kQuit, &run));
  EXPECT_EQ(run.status, 128 + SIGQUIT) << run.screen;
  EXPECT_EQ(run.lflag_after & kLineMode, run.lflag_before & kLineMode);
  EXPECT_EQ(run.screen.find("Error"), std::string::npos) << run.screen;
}

// A name from a listing cannot drive the terminal: its control bytes are shown
// as '?' there. Into a pipe every byte goes out as it is.
TEST(ControlBytes, ShownAsQuestionMarksOnATerminalOnly) {
  ScratchDir scratch;
  mkdir((scratch / "files").c_str(), 0755);
  WriteFile(scratch / "files/a.zip", "");
  const std::string listing =
      "A\x1b[2J.ZIP   clears the screen\r\n"
      "B\x07\x7f.ZIP     rings\r\n"
      "A.ZIP        here\r\n";
  WriteFile(scratch / "DIR1", listing);
  ShellRun run;
  ASSERT_TRUE(RunAsJob(scratch.path, {"files", "DIR1"}, false, Step::kNothing, &run));
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_NE(run.screen.find("Skipping: FILES\\A?[2J.ZIP 255\r"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("Skipping: FILES\\B??.ZIP 255\r"), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find_first_of("\x1b\x07\x7f"), std::string::npos) << run.screen;

  // Standard error on a terminal shows them the same way: a listing's name
  // reaches it in the summary.
  WriteFile(scratch / "D\x1b[2J1", listing);
  ShellRun summary;
  ASSERT_TRUE(
      RunAsJob(scratch.path, {"--summary", "files", "D\x1b[2J1"}, false, Step::kNothing, &summary));
  EXPECT_NE(summary.screen.find("lstprune: D?[2J1: 3 entries"), std::string::npos)
      << summary.screen;
  EXPECT_EQ(summary.screen.find_first_of("\x1b\x07\x7f"), std::string::npos) << summary.screen;

  WriteFile(scratch / "DIR1", listing);
  RunResult piped =
      RunWrapped(scratch.path, {"/bin/sh", "-c", "\"$0\" \"$@\" | cat"}, {"files", "DIR1"});
  EXPECT_EQ(piped.out, std::string(kBanner) +
                           "Skipping: FILES\\A\x1b[2J.ZIP 255\r\n"
                           "Skipping: FILES\\B\x07\x7f.ZIP 255\r\n"
                           "Keeping: FILES\\A.ZIP\r\n");
}

}  // namespace
}  // namespace lstprune::testing
