#pragma once
// Pieces of the AUTH and TLS tests against the real test server: a throw-away PKI made by
// tests/peer/make_test_ca.sh and trusted through SSL_CERT_DIR, a TLS client that records its
// events, and a runner that plays a list of requests the way the mail sender does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SmtpTestSupport.h"
#include "smtp/CustomSslSmtpCli.h"
#include "support/PeerServer.h"

namespace qor::test {

// The test CA, made once per test program; SSL_CERT_DIR points at its hashed directory, so
// only certificates it signed are trusted.
class TTestPki {
 public:
  static const TTestPki& Get() {
    static TTestPki pki;
    return pki;
  }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }
  // Server arguments for a certificate: "server" (localhost and 127.0.0.1, signed by the CA),
  // "other" (other.example), "selfsigned", "expired".
  std::vector<std::string> Cert(const std::string& name) const {
    return {"--tls-cert", Path(name + ".pem"), "--tls-key", Path(name + ".key")};
  }
  std::string Dir;
  bool Ok = false;

 private:
  TTestPki() {
    char templ[] = "/tmp/qor-pki-XXXXXX";
    if (!mkdtemp(templ)) return;
    Dir = templ;
    const std::string cmd = "bash '" QOR_PEER_DIR "/make_test_ca.sh' '" + Dir + "' >/dev/null";
    Ok = std::system(cmd.c_str()) == 0;
    setenv("SSL_CERT_DIR", Path("certs").c_str(), 1);
    unsetenv("SSL_CERT_FILE");
  }
  ~TTestPki() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

enum TOp { opConnect, opHelo, opEhlo, opStartTls, opAuth, opMailFrom, opRcptTo, opData, opQuit };

// A TLS client recording its events like TRecordingClient; Run plays a list of requests, each
// started from the previous one's OnRequestDone, and stops at the first failure.
class TSslRecClient : public TCustomSslSmtpCli {
 public:
  TSslRecClient() {
    SetSslContext(&Context);
    OnRequestDone = [this](TComponent*, TSmtpRequest rq, std::uint16_t code) {
      Events.push_back(std::string("RequestDone ") + RequestName(rq) + " " + std::to_string(code));
      Last = rq;
      LastCode = code;
      if (code) {
        Finish();
        return;
      }
      Next();
    };
    OnCommand = [this](TComponent*, const std::string& m) { Commands.push_back(m); };
    OnDisplay = [this](TComponent*, const std::string& m) { Displays.push_back(m); };
    OnResponse = [this](TComponent*, const std::string& m) { Responses.push_back(m); };
    SignOn = "client.test";
    FromName = "from@example.com";
    HdrFrom = "from@example.com";
    HdrTo = "to@example.com";
    HdrSubject = "over TLS";
    RcptName.Add("to@example.com");
  }

  void Prepare(const TPeerServer& peer, std::string host = "localhost") {
    Host = std::move(host);
    Port = peer.Port;
  }

  // Plays ops; returns when the last has ended or one failed.
  void Run(std::vector<TOp> ops, int waitMs = 15000) {
    FOps = std::move(ops);
    FNext = 0;
    FDone = false;
    Next();
    RunUntil([&] { return FDone; }, waitMs);
  }

  // Every command line as OnCommand showed it, joined by "\n".
  std::string Shown() const {
    std::string s;
    for (const auto& c : Commands) s += c + "\n";
    return s;
  }
  bool Displayed(const std::string& part) const {
    for (const auto& d : Displays)
      if (d.find(part) != std::string::npos) return true;
    return false;
  }

  TSslContext Context;
  std::vector<std::string> Events, Commands, Displays, Responses;
  TSmtpRequest Last = smtpConnect;
  int LastCode = -2;  // -1: a request could not start; -2: nothing ended

 private:
  void Finish() {
    Abort();
    FDone = true;
  }
  void Next() {
    if (FNext >= FOps.size()) {
      FDone = true;
      return;
    }
    try {
      switch (FOps[FNext++]) {
        case opConnect: Connect(); break;
        case opHelo: Helo(); break;
        case opEhlo: Ehlo(); break;
        case opStartTls: StartTls(); break;
        case opAuth: Auth(); break;
        case opMailFrom: MailFrom(); break;
        case opRcptTo: RcptTo(); break;
        case opData: Data(); break;
        case opQuit: Quit(); break;
      }
    } catch (const SmtpException&) {
      LastCode = -1;
      Finish();
    }
  }

  std::vector<TOp> FOps;
  std::size_t FNext = 0;
  bool FDone = false;
};

inline std::vector<std::string> Args(std::vector<std::string> a,
                                     const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

}  // namespace qor::test
