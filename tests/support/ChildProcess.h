#pragma once
// A helper program (test server, proxy) started for one test with a fresh private directory; the
// process is ended (SIGTERM, then waited for) and the directory removed with the object.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qor::test {

class TChildProcess {
 public:
  // Makes the directory /tmp/<prefix>-XXXXXX; Dir stays empty when that fails.
  explicit TChildProcess(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data())) Dir = tmpl;
  }
  TChildProcess(TChildProcess&& o) noexcept
      : Dir(std::exchange(o.Dir, {})), FPid(std::exchange(o.FPid, 0)) {}
  TChildProcess& operator=(TChildProcess&&) = delete;
  ~TChildProcess() {
    Stop();
    if (!Dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(Dir, ec);
    }
  }

  // Starts args[0] with standard input from /dev/null and standard output and error into
  // output.log in the directory. False when it could not be started.
  bool Start(std::vector<std::string> args) {
    const std::string out = Dir + "/output.log";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    Spawn(args, fa);
    posix_spawn_file_actions_destroy(&fa);
    return FPid > 0;
  }

  // Starts args[0] with standard output into a pipe and returns the first line it writes there
  // (without the line end); empty when it could not start or ended before writing one.
  std::string StartAndReadFirstLine(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    Spawn(args, fa);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    return line;
  }

  bool Started() const { return FPid > 0; }

  // False once the process has ended (it is then reaped).
  bool Alive() {
    int st;
    if (FPid > 0 && waitpid(FPid, &st, WNOHANG) == FPid) FPid = 0;
    return FPid > 0;
  }

  // The contents of a file in the directory, or empty.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(Dir + "/" + name, std::ios::binary) << text;
  }

  std::string Dir;

 private:
  void Spawn(std::vector<std::string>& args, const posix_spawn_file_actions_t& fa) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (Dir.empty() || posix_spawn(&FPid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
      FPid = 0;
  }

  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int st;
    waitpid(FPid, &st, 0);
    FPid = 0;
  }

  pid_t FPid = 0;
};

}  // namespace qor::test
