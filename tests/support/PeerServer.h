#pragma once
// Starts the real test SMTP server (tests/peer/smtp_peer.py, aiosmtpd) for one test: a fresh
// directory for what it keeps, a port the system picked, and the process ended with the object.
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace qor::test {

class TPeerServer {
 public:
  // Extra arguments such as "--refuse-data" or "--drop-after", "MAIL".
  explicit TPeerServer(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {QOR_PYTHON, std::string(QOR_PEER_DIR) + "/smtp_peer.py",
                                     "--dir", FProcess.Dir};
    args.insert(args.end(), extra.begin(), extra.end());
    // First line: "PORT <n>"; none means the server could not start.
    const std::string line = FProcess.StartAndReadFirstLine(args);
    if (line.rfind("PORT ", 0) == 0) Port = line.substr(5);
  }

  TPeerServer(const TPeerServer&) = delete;
  TPeerServer& operator=(const TPeerServer&) = delete;

  bool Running() const { return FProcess.Started() && !Port.empty(); }

  // Message n (from 1) as received, or empty when there is none.
  std::string Message(int n) const {
    return FProcess.ReadFile("msg-" + std::to_string(n) + ".eml");
  }
  std::string Commands() const { return FProcess.ReadFile("commands.log"); }
  // "TLS STARTTLS <version>", "AUTH <mechanism> ok|fail|504", ... one per line.
  std::string Events() const { return FProcess.ReadFile("events.log"); }

  std::string Port;

 private:
  TChildProcess FProcess{"qor-peer"};
};

}  // namespace qor::test
