#pragma once
// Real proxies from Debian, started for one test on loopback with a private configuration in a
// fresh directory (no system service): dante (SOCKS 4, 4A, 5), microsocks (SOCKS 5 with
// user/password) and tinyproxy (HTTP CONNECT, optionally with Basic authentication). The
// process ends with the object.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qor::test {

// A loopback port that nothing listens on (bound, then released).
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<unsigned short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

class TProxyServer {
 public:
  // SOCKS 4/4A/5 without authentication, or "username" (system users: any test user fails).
  // blockedPort: the proxy's rules refuse connections to it.
  static TProxyServer Dante(bool usernameMethod = false, int blockedPort = 0) {
    TProxyServer p;
    std::string conf = "logoutput: " + p.Dir + "/proxy.log\n" +
                       "internal: 127.0.0.1 port = " + std::to_string(p.Port) +
                       "\nexternal: 127.0.0.1\nclientmethod: none\n" +
                       "socksmethod: " + (usernameMethod ? "username" : "none") + "\n";
    if (geteuid() == 0) conf += "user.unprivileged: nobody\n";
    conf += "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
    if (blockedPort)
      conf += "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 port = " + std::to_string(blockedPort) +
              " }\n";
    conf += "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
    p.Write("danted.conf", conf);
    p.Spawn(
        {"/usr/sbin/danted", "-f", p.Dir + "/danted.conf", "-p", p.Dir + "/danted.pid", "-N", "1"});
    return p;
  }

  static TProxyServer Microsocks(const std::string& user = {}, const std::string& pass = {}) {
    TProxyServer p;
    std::vector<std::string> args = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p",
                                     std::to_string(p.Port)};
    if (!user.empty()) args.insert(args.end(), {"-u", user, "-P", pass});
    p.Spawn(args);
    return p;
  }

  // connectPort: the only target port CONNECT may reach.
  static TProxyServer Tinyproxy(int connectPort, const std::string& user = {},
                                const std::string& pass = {}) {
    TProxyServer p;
    std::string conf = "Port " + std::to_string(p.Port) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n" +
                       "ConnectPort " + std::to_string(connectPort) + "\nLogLevel Info\n";
    if (!user.empty()) conf += "BasicAuth " + user + " " + pass + "\n";
    p.Write("tinyproxy.conf", conf);
    p.Spawn({"/usr/bin/tinyproxy", "-d", "-c", p.Dir + "/tinyproxy.conf"});
    return p;
  }

  TProxyServer(TProxyServer&& o) noexcept : Dir(std::move(o.Dir)), Port(o.Port), FPid(o.FPid) {
    o.FPid = 0;
    o.Dir.clear();
  }
  TProxyServer& operator=(TProxyServer&&) = delete;
  ~TProxyServer() {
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

  // The process runs and accepts connections.
  bool Running() const { return FPid > 0 && FListening; }
  std::string PortText() const { return std::to_string(Port); }

  std::string Dir;
  int Port = 0;

 private:
  TProxyServer() {
    char tmpl[] = "/tmp/qor-proxy-XXXXXX";
    if (mkdtemp(tmpl)) Dir = tmpl;
    Port = FreePort();
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Dir + "/" + name) << text;
  }

  void Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = Dir + "/output.log";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&FPid, argv[0], &fa, nullptr, argv.data(), environ) != 0) FPid = 0;
    posix_spawn_file_actions_destroy(&fa);
    // Ready once it accepts; a proxy that exited (port taken, bad configuration) never does.
    for (int i = 0; FPid > 0 && i < 200; ++i) {
      int st;
      if (waitpid(FPid, &st, WNOHANG) == FPid) {
        FPid = 0;
        return;
      }
      if (Accepts(Port)) {
        FListening = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  pid_t FPid = 0;
  bool FListening = false;
};

}  // namespace qor::test
