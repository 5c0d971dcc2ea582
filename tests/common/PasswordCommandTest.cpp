// The password command: what it returns, and how each failure is named without its output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/PasswordCommand.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::TempDir;

namespace {

// The message a command that fails names, or "" when it returned password instead.
std::string Outcome(const std::string& command, int timeout, std::string* password = nullptr) {
  try {
    const std::string pw = RunPasswordCommand(command, timeout);
    if (password) *password = pw;
    return "";
  } catch (const EPasswordCommandError& e) {
    return e.what();
  }
}

// Whether the process pid still runs (a zombie has ended).
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The number a command wrote into file, once it is there; 0 after five seconds without it.
pid_t WaitForPid(const std::string& file) {
  for (int i = 0; i < 500; ++i) {
    pid_t pid = 0;
    if (std::ifstream(file) >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Standard input that is no terminal for the test's lifetime, so that a command gets a process
// group of its own as it does in a batch run.
struct TStdinNotATerminal {
  int Saved = ::dup(STDIN_FILENO);
  TStdinNotATerminal() {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  ~TStdinNotATerminal() {
    ::dup2(Saved, STDIN_FILENO);
    ::close(Saved);
  }
  TStdinNotATerminal(const TStdinNotATerminal&) = delete;
  TStdinNotATerminal& operator=(const TStdinNotATerminal&) = delete;
};

}  // namespace

TEST(PasswordCommand, TheFirstLineOfStandardOutputIsThePassword) {
  // Just the line end is cut off, here CR and LF together, while leading blanks, quotes and the
  // characters ; # = stay. Standard error is not mixed in, and a closed standard input does no
  // harm.
  const struct {
    const char* command;
    const char* password;
  } cases[] = {
      {"echo 'S3cret pw!'", "S3cret pw!"},
      {"printf ' lead \"q\" ;#=\\r\\nsecond line\\n'", " lead \"q\" ;#="},
      {"printf 'no line end'", "no line end"},
      {"echo token >&1; echo noise >&2", "token"},
      {"exec 0<&-; echo closed-stdin", "closed-stdin"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunPasswordCommand(c.command, 10), c.password) << c.command;
}

TEST(PasswordCommand, FailuresAreNamedWithoutTheOutput) {
  // The exact comparison below also proves that the word leaked does not reach the message. An
  // empty first line counts as nothing printed, even with text after it. Status 127 is the shell's
  // answer for a program it cannot find.
  const struct {
    const char* command;
    const char* named;
  } cases[] = {
      {"echo leaked; exit 3", "PasswordCommand exited with status 3"},
      {"printf '\\n'; echo leaked", "PasswordCommand printed nothing"},
      {"true", "PasswordCommand printed nothing"},
      {"echo leaked; kill -9 $$", "PasswordCommand was killed by signal 9"},
      {"/no/such/program-leaked", "PasswordCommand exited with status 127"},
  };
  for (const auto& c : cases) {
    try {
      RunPasswordCommand(c.command, 10);
      ADD_FAILURE() << c.command;
    } catch (const EPasswordCommandError& e) {
      EXPECT_EQ(std::string(e.what()), c.named) << c.command;
    }
  }
}

TEST(PasswordCommand, ACommandThatHangsIsEndedAtTheTimeLimit) {
  // The commands hang after printing, after closing standard output, and in silence, so neither a
  // finished line nor an early end of output may end the wait for the process.
  for (const char* command : {"echo leaked; sleep 30", "exec >&-; sleep 30", "sleep 30"}) {
    const auto start = std::chrono::steady_clock::now();
    try {
      RunPasswordCommand(command, 1);
      ADD_FAILURE() << command;
    } catch (const EPasswordCommandError& e) {
      EXPECT_EQ(std::string(e.what()), "PasswordCommand timed out after 1 s") << command;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << command;
  }
}

TEST(PasswordCommand, TheShellsExitEndsTheWaitWhateverItLeftRunning) {
  // A child in the background keeps the output open; the shell has answered all the same.
  const struct {
    const char* command;
    const char* password;
  } cases[] = {
      {"echo pw; sleep 5 2>/dev/null &", "pw"},
      {"printf pw; sleep 5 2>/dev/null &", "pw"},
      {"sleep 5 2>/dev/null & echo pw", "pw"},
      {"(sleep 5; echo late) 2>/dev/null & echo pw", "pw"},
  };
  for (const auto& c : cases) {
    std::string password;
    EXPECT_EQ(Outcome(c.command, 3, &password), "") << c.command;
    EXPECT_EQ(password, c.password) << c.command;
  }
  // Exited with nothing printed yet: what the background child prints later does not count.
  EXPECT_EQ(Outcome("(sleep 1; echo late) 2>/dev/null &", 3), "PasswordCommand printed nothing");
}

TEST(PasswordCommand, OutputBeyondItsLimitsIsRefusedNeverCut) {
  const std::string line64k = "head -c 65536 /dev/zero | tr '\\0' a";
  const std::string line64kAndOne = "head -c 65537 /dev/zero | tr '\\0' a";
  const struct {
    std::string command;
    int timeout;
    std::string named;  // empty: accepted
  } cases[] = {
      {line64k + "; echo", 10, ""},
      {line64kAndOne + "; echo", 10, "PasswordCommand printed a first line longer than 64 KiB"},
      {line64kAndOne, 10, "PasswordCommand printed a first line longer than 64 KiB"},
      // Still running when the line grows too long: ended at once, not at the time limit.
      {line64kAndOne + "; sleep 30", 60, "PasswordCommand printed a first line longer than 64 KiB"},
      {"echo pw; head -c 200000 /dev/zero | tr '\\0' x", 10, ""},
      // A runaway ends at the output limit, long before the time limit Timeout=0 sets.
      {"yes", 0, "PasswordCommand printed more than 1 MiB"},
      {"echo pw; exec yes", 0, "PasswordCommand printed more than 1 MiB"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    std::string password;
    EXPECT_EQ(Outcome(c.command, c.timeout, &password), c.named) << c.command;
    if (c.named.empty()) {
      EXPECT_TRUE(password == "pw" || password == std::string(65536, 'a')) << c.command;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.command;
  }
}

TEST(PasswordCommand, TimeoutZeroStillBoundsTheCommand) {
  const struct {
    int timeout, limit;
  } cases[] = {
      {0, kPasswordCommandLongestWait}, {-1, kPasswordCommandLongestWait}, {1, 1}, {600, 600}};
  for (const auto& c : cases) EXPECT_EQ(PasswordCommandTimeLimit(c.timeout), c.limit) << c.timeout;
  EXPECT_EQ(kPasswordCommandLongestWait, 300);  // the README and the manual page say so
}

TEST(PasswordCommand, ASignalForTheCallerEndsTheCommandAndWhatItStartedAtOnce) {
  const TempDir temp{"pwsignal"};
  const TStdinNotATerminal batch;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string shellFile = (temp.path / ("sh" + std::to_string(signal))).string();
    const std::string sleepFile = (temp.path / ("sleep" + std::to_string(signal))).string();
    // Held, as the run holds them during its start-up; the thread that sends it inherits that.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
    pid_t shell = 0;
    std::thread sender([&] {
      shell = WaitForPid(shellFile);
      if (WaitForPid(sleepFile) > 0) ::kill(::getpid(), signal);
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string named = Outcome(
        "echo $$ > '" + shellFile + "'; sleep 30 & echo $! > '" + sleepFile + "'; wait; echo pw",
        0);
    const auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(named,
              "PasswordCommand was ended: the run received signal " + std::to_string(signal));
    EXPECT_LT(took, std::chrono::seconds(5));
    // Left for the caller, who ends the run by it.
    const timespec now{};
    EXPECT_EQ(::sigtimedwait(&set, nullptr, &now), signal);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_GT(shell, 0);
    EXPECT_FALSE(Running(shell));
    const pid_t sleeper = WaitForPid(sleepFile);
    for (int i = 0; i < 200 && Running(sleeper); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Running(sleeper)) << "the shell's child runs on";
  }
}
