#pragma once
// Real proxies from Debian, started for one test on loopback with a private configuration in a
// fresh directory (no system service): dante (SOCKS 4, 4A, 5), microsocks (SOCKS 5 with
// user/password) and tinyproxy (HTTP CONNECT, optionally with Basic authentication). The
// process ends with the object.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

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
    std::string conf = "logoutput: " + p.FProcess.Dir + "/proxy.log\n" +
                       "internal: 127.0.0.1 port = " + std::to_string(p.Port) +
                       "\nexternal: 127.0.0.1\nclientmethod: none\n" +
                       "socksmethod: " + (usernameMethod ? "username" : "none") + "\n";
    if (geteuid() == 0) conf += "user.unprivileged: nobody\n";
    conf += "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
    if (blockedPort)
      conf += "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 port = " + std::to_string(blockedPort) +
              " }\n";
    conf += "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
    p.FProcess.WriteFile("danted.conf", conf);
    const std::string& dir = p.FProcess.Dir;
    p.Start({"/usr/sbin/danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid", "-N", "1"});
    return p;
  }

  static TProxyServer Microsocks(const std::string& user = {}, const std::string& pass = {}) {
    TProxyServer p;
    std::vector<std::string> args = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p",
                                     std::to_string(p.Port)};
    if (!user.empty()) args.insert(args.end(), {"-u", user, "-P", pass});
    p.Start(args);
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
    p.FProcess.WriteFile("tinyproxy.conf", conf);
    p.Start({"/usr/bin/tinyproxy", "-d", "-c", p.FProcess.Dir + "/tinyproxy.conf"});
    return p;
  }

  TProxyServer(TProxyServer&&) = default;

  // The process runs and accepts connections.
  bool Running() const { return FProcess.Started() && FListening; }
  std::string PortText() const { return std::to_string(Port); }

  int Port = 0;

 private:
  TProxyServer() : Port(FreePort()) {}

  void Start(std::vector<std::string> args) {
    if (!FProcess.Start(std::move(args))) return;
    // Ready once it accepts; a proxy that exited (port taken, bad configuration) never does.
    for (int i = 0; FProcess.Alive() && i < 200; ++i) {
      if (Accepts(Port)) {
        FListening = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  TChildProcess FProcess{"qor-proxy"};
  bool FListening = false;
};

}  // namespace qor::test
