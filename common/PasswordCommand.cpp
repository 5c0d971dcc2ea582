#include "common/PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/SecretMemory.h"
#include "platform/Strings.h"

extern char** environ;

namespace qor {

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  throw EPasswordCommandError("PasswordCommand " + what);
}

std::string SystemError(int error) {
  return std::strerror(error);
}

constexpr int kRunSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t RunSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kRunSignals) sigaddset(&set, s);
  return set;
}

// While it lives, the signals that end a run stay pending instead of acting, and Fd() turns
// readable when one arrives. Nothing takes them: they are the caller's to handle.
class TSignalWatch {
 public:
  TSignalWatch() {
    const sigset_t set = RunSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &FOld);
    FFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~TSignalWatch() {
    if (FFd >= 0) ::close(FFd);
    ::pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;
  int Fd() const { return FFd; }
  // The signal pending now, 0 when there is none.
  static int Pending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return 0;
    for (int s : kRunSignals)
      if (sigismember(&pending, s) == 1) return s;
    return 0;
  }

 private:
  int FFd = -1;
  sigset_t FOld;
};

// The guard: a copy of the caller that waits on a pipe whose writing end only the caller holds.
// However the caller ends (SIGKILL, a crash), the pipe then reports its end and the guard ends
// the command, which would otherwise run on unseen. Forked from a process that may have other
// threads, so it makes async-signal-safe calls only.
[[noreturn]] void Guard(int lifeRead, int lifeWrite, bool ownGroup) {
  ::close(lifeWrite);
  if (lifeRead > 0) ::close_range(0, lifeRead - 1, 0);
  ::close_range(lifeRead + 1, ~0U, 0);
  if (ownGroup) ::setpgid(0, 0);
  pid_t shell = 0;
  std::size_t got = 0;
  char* into = reinterpret_cast<char*>(&shell);
  while (got < sizeof shell) {
    const ssize_t n = ::read(lifeRead, into + got, sizeof shell - got);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  if (got < sizeof shell) shell = 0;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(lifeRead, &c, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  if (ownGroup)
    ::kill(0, SIGKILL);  // the command's whole group, the guard with it
  else if (shell > 0)
    ::kill(shell, SIGKILL);
  ::_exit(0);
}

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The shell running the command, its guard and its output; whatever still runs when it goes is
// ended.
class TCommandProcess {
 public:
  explicit TCommandProcess(bool ownGroup) : FOwnGroup(ownGroup) {}
  ~TCommandProcess() {
    End();
    if (FOut >= 0) ::close(FOut);
  }
  TCommandProcess(const TCommandProcess&) = delete;
  TCommandProcess& operator=(const TCommandProcess&) = delete;

  void Start(const std::string& command) {
    StartGuard();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) Fail("could not be started: " + SystemError(errno));
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // The caller holds SIGTERM, SIGINT and SIGHUP and ignores SIGPIPE; a keyring tool or a
    // pipeline in the command needs them as a shell would give them (Ctrl-C ends a prompt).
    sigset_t none, defaults = RunSignals();
    sigemptyset(&none);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (FOwnGroup) {
      flags |= POSIX_SPAWN_SETPGROUP;
      ::posix_spawnattr_setpgroup(&attr, FGuard > 0 ? FGuard : 0);
    }
    ::posix_spawnattr_setflags(&attr, flags);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char* const*>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      Fail("could not be started: " + SystemError(spawned));
    }
    FShell = pid;
    FOut = out[0];
    ::fcntl(FOut, F_SETFL, ::fcntl(FOut, F_GETFL) | O_NONBLOCK);
    if (FLife >= 0 && ::write(FLife, &FShell, sizeof FShell) < 0) {
      // The guard cannot know the shell then; in a group of its own it needs not.
    }
    // The system call itself: glibc's declaration of it does not link from C++.
    FExit = static_cast<int>(::syscall(SYS_pidfd_open, FShell, 0));
  }

  int Out() const { return FOut; }
  int ExitFd() const { return FExit; }
  void CloseOut() {
    if (FOut >= 0) ::close(FOut);
    FOut = -1;
  }

  // True once the shell has exited (it is reaped then, its status kept).
  bool Exited() {
    if (FShell <= 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(FShell, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    FStatus = r == FShell ? status : -1;
    FShell = -1;
    if (FExit >= 0) ::close(FExit);
    FExit = -1;
    return true;
  }
  // How the shell ended; -1 when that could not be learnt.
  int Status() const { return FStatus; }

  // What the shell left in the background runs on; only the guard goes.
  void StopGuard() {
    // Killed before its pipe closes, or it would take the end of the pipe for the caller's.
    if (FGuard > 0) {
      ::kill(FGuard, SIGKILL);
      Reap(FGuard);
      FGuard = -1;
    }
    if (FLife >= 0) ::close(FLife);
    FLife = -1;
  }

  // The command ended at once, with what it started when it has a group of its own.
  void End() {
    if (FShell > 0) {
      const pid_t group = FGuard > 0 ? FGuard : FShell;
      ::kill(FOwnGroup ? -group : FShell, SIGKILL);
      FStatus = Reap(FShell);
      FShell = -1;
    }
    if (FExit >= 0) ::close(FExit);
    FExit = -1;
    StopGuard();
  }

 private:
  void StartGuard() {
    int life[2];
    if (::pipe2(life, O_CLOEXEC) != 0) return;  // unguarded, like a command started by hand
    const pid_t guard = ::fork();
    if (guard == 0) Guard(life[0], life[1], FOwnGroup);
    ::close(life[0]);
    if (guard < 0) {
      ::close(life[1]);
      return;
    }
    FGuard = guard;
    FLife = life[1];
    // Set on both sides, so the group exists before the shell joins it, whichever runs first.
    if (FOwnGroup) ::setpgid(guard, guard);
  }

  // In a group of its own, so that ending it ends what the shell started too. Not where
  // standard input is a terminal: a command there may ask on it, which a background group
  // cannot.
  bool FOwnGroup;
  pid_t FShell = -1, FGuard = -1;
  int FOut = -1, FExit = -1, FLife = -1;
  int FStatus = -1;
};

// The first output line as it arrives, and how much came in all. Wiped when it goes.
struct TFirstLine {
  std::string Line;
  bool Done = false;
  bool TooLong = false;
  std::size_t Total = 0;

  TFirstLine() { Line.reserve(kPasswordLineLimit + 1); }  // never moved, so never copied
  ~TFirstLine() { WipeSecret(Line); }
  TFirstLine(const TFirstLine&) = delete;
  TFirstLine& operator=(const TFirstLine&) = delete;

  void Take(const char* data, std::size_t size) {
    Total += size;
    for (std::size_t i = 0; i < size && !Done; ++i) {
      if (data[i] == '\n') {
        Done = true;
      } else if (Line.size() == kPasswordLineLimit) {
        TooLong = Done = true;
      } else {
        Line += data[i];
      }
    }
  }
};

enum class TRead : std::uint8_t { Data, Nothing, End };

// Takes what the command has printed so far.
TRead ReadSome(int fd, TFirstLine& line) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) line.Take(buf, static_cast<std::size_t>(n));
  WipeSecret(buf, sizeof buf);
  if (n > 0) return TRead::Data;
  return n < 0 && (errno == EAGAIN || errno == EINTR) ? TRead::Nothing : TRead::End;
}

int MillisecondsLeft(TClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1000000)) : 0;
}

// Why the command had to be ended, or empty while it may go on.
std::string Overrun(const TFirstLine& line) {
  if (line.TooLong) return "printed a first line longer than 64 KiB";
  if (line.Total > kPasswordOutputLimit) return "printed more than 1 MiB";
  return {};
}

}  // namespace

int PasswordCommandTimeLimit(int timeoutSeconds) {
  return timeoutSeconds > 0 ? timeoutSeconds : kPasswordCommandLongestWait;
}

std::string RunPasswordCommand(const std::string& command, int timeoutSeconds) {
  const int limit = PasswordCommandTimeLimit(timeoutSeconds);
  const TSignalWatch signals;
  const auto stopped = [](int s) { return "was ended: the run received signal " + IntToStr(s); };
  if (const int s = TSignalWatch::Pending()) Fail(stopped(s));
  TCommandProcess cmd(!::isatty(STDIN_FILENO));
  cmd.Start(command);
  TFirstLine line;
  const TClock::time_point deadline = TClock::now() + std::chrono::seconds(limit);
  std::string failure;
  // The shell's exit ends the wait, not the end of its output: a child it left in the background
  // may hold that open for as long as it likes.
  while (failure.empty() && !cmd.Exited()) {
    pollfd fds[3];
    nfds_t n = 0;
    for (int fd : {signals.Fd(), cmd.ExitFd(), cmd.Out()})
      if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    int wait = MillisecondsLeft(deadline);
    // Without a descriptor to wake on, a look now and then.
    if (signals.Fd() < 0 || cmd.ExitFd() < 0) wait = std::min(wait, 10);
    if (::poll(fds, n, wait) < 0 && errno != EINTR) {
      failure = "could not be watched: " + SystemError(errno);
    } else if (const int s = TSignalWatch::Pending()) {
      failure = stopped(s);
    } else {
      if (cmd.Out() >= 0 && ReadSome(cmd.Out(), line) == TRead::End) cmd.CloseOut();
      failure = Overrun(line);
      if (failure.empty() && TClock::now() >= deadline && !cmd.Exited())
        failure = "timed out after " + IntToStr(limit) + " s";
    }
  }
  if (!failure.empty()) {
    cmd.End();
    Fail(failure);
  }
  cmd.StopGuard();
  // What the shell printed before it exited is in the pipe; nothing later counts.
  while (cmd.Out() >= 0 && !line.Done && ReadSome(cmd.Out(), line) == TRead::Data) {
  }
  const int status = cmd.Status();
  if (status < 0) Fail("could not be watched: " + SystemError(ECHILD));
  if (WIFSIGNALED(status)) Fail("was killed by signal " + IntToStr(WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    Fail("exited with status " + IntToStr(WEXITSTATUS(status)));
  if (const std::string why = Overrun(line); !why.empty()) Fail(why);
  std::string_view first = line.Line;
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first.empty()) Fail("printed nothing");
  return std::string(first);
}

}  // namespace qor
