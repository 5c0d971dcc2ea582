#pragma once
// Starts the real test SMTP server (tests/peer/smtp_peer.py, aiosmtpd) for one test: a fresh
// directory for what it keeps, a port the system picked, and the process ended with the object.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qor::test {

class TPeerServer {
 public:
  // Extra arguments such as "--refuse-data" or "--drop-after", "MAIL".
  explicit TPeerServer(const std::vector<std::string>& extra = {}) {
    char tmpl[] = "/tmp/qor-peer-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    Dir = tmpl;
    std::vector<std::string> args = {QOR_PYTHON, std::string(QOR_PEER_DIR) + "/smtp_peer.py",
                                     "--dir", Dir};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    if (posix_spawn(&FPid, argv[0], &fa, nullptr, argv.data(), environ) != 0) FPid = 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    // First line: "PORT <n>"; EOF means the server could not start.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (line.rfind("PORT ", 0) == 0) Port = line.substr(5);
  }

  ~TPeerServer() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      int st;
      waitpid(FPid, &st, 0);
    }
    if (!Dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(Dir, ec);
    }
  }

  TPeerServer(const TPeerServer&) = delete;
  TPeerServer& operator=(const TPeerServer&) = delete;

  bool Running() const { return FPid > 0 && !Port.empty(); }

  // Message n (from 1) as received, or empty when there is none.
  std::string Message(int n) const { return ReadFile("msg-" + std::to_string(n) + ".eml"); }
  std::string Commands() const { return ReadFile("commands.log"); }
  // "TLS STARTTLS <version>", "AUTH <mechanism> ok|fail|504", ... one per line.
  std::string Events() const { return ReadFile("events.log"); }

  std::string Dir;
  std::string Port;

 private:
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  pid_t FPid = 0;
};

}  // namespace qor::test
