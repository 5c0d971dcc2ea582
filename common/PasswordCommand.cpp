#include "common/PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Strings.h"

extern char** environ;

namespace qor {

namespace {

// A password line longer than this is not a password; the rest is read and dropped.
constexpr std::size_t kLineLimit = 64 * 1024;

using TClock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll(), -1 without a deadline.
int MillisecondsLeft(bool bounded, TClock::time_point deadline) {
  if (!bounded) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1000000)) : 0;
}

[[noreturn]] void Fail(const std::string& what) {
  throw EPasswordCommandError("PasswordCommand " + what);
}

}  // namespace

std::string RunPasswordCommand(const std::string& command, int timeoutSeconds) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    Fail(std::string("could not be started: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  // In a group of its own, so that a time-out ends what the shell started too. Not where
  // standard input is a terminal: a command there may ask on it, which a background group
  // cannot.
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  const bool ownGroup = !::isatty(STDIN_FILENO);
  // The caller may hold SIGTERM, SIGINT and SIGHUP blocked and ignore SIGPIPE; a keyring tool
  // or a pipeline in the command needs them as a shell would give them (Ctrl-C ends a prompt).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&attr, 0);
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
    Fail(std::string("could not be started: ") + std::strerror(spawned));
  }

  const bool bounded = timeoutSeconds > 0;
  const TClock::time_point deadline = TClock::now() + std::chrono::seconds(timeoutSeconds);
  std::string line;
  bool lineDone = false, timedOut = false;
  char buf[4096];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, MillisecondsLeft(bounded, deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timedOut = true;
      break;
    }
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !lineDone; ++i) {
      if (buf[i] == '\n' || line.size() >= kLineLimit)
        lineDone = true;
      else
        line += buf[i];
    }
  }
  ::close(out[0]);

  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (r != 0) continue;
    // Still running after the time limit (also one that closed its output early): ended here.
    if (timedOut || (bounded && MillisecondsLeft(bounded, deadline) == 0)) {
      ::kill(ownGroup ? -pid : pid, SIGKILL);
      timedOut = true;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(2000);
  }
  if (timedOut) {
    std::fill(line.begin(), line.end(), '\0');
    Fail("timed out after " + IntToStr(timeoutSeconds) + " s");
  }
  if (WIFSIGNALED(status)) Fail("was killed by signal " + IntToStr(WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    Fail("exited with status " + IntToStr(WEXITSTATUS(status)));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) Fail("printed nothing");
  return line;
}

}  // namespace qor
