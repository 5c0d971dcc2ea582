#pragma once
// Shared pieces of the engine tests: running the event loop until something happened, a client
// that records its events, and the server end of a dialogue over TCP or in memory.
#include <asio/executor_work_guard.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/LineBuffer.h"
#include "smtp/CustomSmtpClient.h"
#include "support/MemorySocket.h"
#include "support/RunLoop.h"

namespace qor::test {

inline const char* RequestName(TSmtpRequest r) {
  static const char* names[] = {"Connect", "Helo",  "MailFrom", "Vrfy",        "RcptTo",
                                "Data",    "Quit",  "Rset",     "Open",        "Mail",
                                "Ehlo",    "Auth",  "StartTls", "CalcMsgSize", "MailFromSIZE",
                                "ToFile",  "Custom"};
  return r <= smtpCustom ? names[r] : "?";
}

// A client that records what happens: Events holds the checked events in order ("RequestDone
// Connect 0", "SessionClosed 0", "RcptToError 550 1", "DataSent 12"); Log holds those plus every
// Command, Response and Display.
class TRecordingClient : public TCustomSmtpClient {
 public:
  explicit TRecordingClient(TMemorySocket* mem = nullptr) : FMem(mem) {
    OnRequestDone = [this](TComponent*, TSmtpRequest rq, std::uint16_t code) {
      Record(std::string("RequestDone ") + RequestName(rq) + " " + std::to_string(code));
      ++DoneCount;
      if (AfterDone) AfterDone(rq, code);
    };
    OnSessionConnected = [this](TComponent*, std::uint16_t e) {
      Record("SessionConnected " + std::to_string(e));
    };
    OnSessionClosed = [this](TComponent*, std::uint16_t e) {
      Record("SessionClosed " + std::to_string(e));
    };
    OnMessageDataSent = [this](TComponent*, int size) {
      Record("DataSent " + std::to_string(size));
    };
    OnCommand = [this](TComponent*, const std::string& m) { Log.push_back("Command " + m); };
    OnResponse = [this](TComponent*, const std::string& m) { Log.push_back("Response " + m); };
    OnDisplay = [this](TComponent*, const std::string& m) { Log.push_back("Display " + m); };
    OnGetData = [this](TComponent*, int lineNum, char* buf, int maxLen, bool& more) {
      if (lineNum > static_cast<int>(Body.size())) {
        more = false;
        return;
      }
      const std::string& l = Body[lineNum - 1];
      std::size_t n = std::min<std::size_t>(l.size(), static_cast<std::size_t>(maxLen));
      l.copy(buf, n);
      buf[n] = 0;
    };
  }

  void Record(const std::string& e) {
    Events.push_back(e);
    Log.push_back(e);
  }

  using TCustomSmtpClient::Socket;

  // Runs the named high-level steps ("Connect Helo MailFrom Quit") as one Mail request.
  void RunSteps(const std::string& names) {
    static const std::pair<const char*, TStep> kNames[] = {
        {"Connect", stepLookup}, {"Helo", stepHelo},         {"Ehlo", stepEhlo},
        {"Auth", stepAuth},      {"MailFrom", stepMailFrom}, {"RcptTo", stepRcptTo},
        {"Data", stepData},      {"Quit", stepQuit},         {"Vrfy", stepVrfy}};
    std::vector<TStep> steps;
    std::size_t at = 0;
    while (at < names.size()) {
      std::size_t end = std::min(names.find(' ', at), names.size());
      for (const auto& [name, step] : kNames)
        if (names.compare(at, end - at, name) == 0) steps.push_back(step);
      at = end + 1;
    }
    StartHighLevel(smtpMail, steps);
  }

  std::vector<std::string> Body;
  std::deque<std::string> Events;
  std::vector<std::string> Log;
  int DoneCount = 0;
  std::function<void(TSmtpRequest, std::uint16_t)> AfterDone;

 protected:
  std::unique_ptr<TLineSocket> CreateSocket() override {
    if (FMem) return std::move(FMem);
    return TCustomSmtpClient::CreateSocket();
  }

 private:
  std::unique_ptr<TMemorySocket> FMem;  // handed over to the client on first use
};

// The server end of a dialogue.
class TScriptPeer {
 public:
  virtual ~TScriptPeer() = default;
  virtual void Send(const std::string& bytes) = 0;
  virtual bool ReadLine(std::string& line) = 0;  // a complete line from the client, or false
  virtual void Close() = 0;
  virtual std::string Port() const = 0;  // what the client connects to
};

// A loopback server on a port the system picks; serves one connection at a time.
class TTcpPeer : public TScriptPeer {
 public:
  TTcpPeer() : FAcceptor(Application().Io(), {asio::ip::make_address("127.0.0.1"), 0}) { Accept(); }
  ~TTcpPeer() override {
    *FAlive = false;
    asio::error_code ec;
    FAcceptor.close(ec);
    if (FConn) FConn->close(ec);
  }
  void Send(const std::string& bytes) override {
    if (!FConn) RunUntil([&] { return FConn != nullptr; });
    if (!FConn) return;
    auto buf = std::make_shared<std::string>(bytes);
    ++FWrites;
    auto alive = FAlive;
    asio::async_write(*FConn, asio::buffer(*buf),
                      [this, alive, buf](const std::error_code&, std::size_t) {
                        if (*alive) --FWrites;
                      });
  }
  bool ReadLine(std::string& line) override { return FLines.NextLine(line); }
  void Close() override {
    if (!FConn) return;
    RunUntil([&] { return FWrites == 0; });  // what was sent before the close arrives first
    asio::error_code ec;
    FConn->shutdown(asio::socket_base::shutdown_both, ec);
    FConn->close(ec);
    FConn.reset();
  }
  std::string Port() const override { return std::to_string(FAcceptor.local_endpoint().port()); }

 private:
  void Accept() {
    auto alive = FAlive;
    FAcceptor.async_accept([this, alive](const std::error_code& ec, asio::ip::tcp::socket s) {
      if (!*alive || ec) return;
      FConn = std::make_shared<asio::ip::tcp::socket>(std::move(s));
      FLines.Clear();
      Read(FConn);
      Accept();
    });
  }
  void Read(const std::shared_ptr<asio::ip::tcp::socket>& conn) {
    auto alive = FAlive;
    conn->async_read_some(
        asio::buffer(FBuf), [this, alive, conn](const std::error_code& ec, std::size_t n) {
          if (!*alive || conn != FConn) return;
          if (ec) {
            FConn.reset();  // the client closed: the next Send waits for its next connection
            return;
          }
          FLines.Append(FBuf, n);
          Read(conn);
        });
  }

  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  asio::ip::tcp::acceptor FAcceptor;
  std::shared_ptr<asio::ip::tcp::socket> FConn;
  int FWrites = 0;
  char FBuf[4096];
  TLineBuffer FLines{1 << 20};
};

class TMemoryPeer : public TScriptPeer {
 public:
  explicit TMemoryPeer(TMemorySocket* s) : FSock(s) {}
  void Send(const std::string& bytes) override { FSock->PeerSend(bytes); }
  bool ReadLine(std::string& line) override { return FSock->PeerReadLine(line); }
  void Close() override { FSock->PeerClose(); }
  std::string Port() const override { return "25"; }

 private:
  TMemorySocket* FSock;
};

// Chains Connect, EHLO, MAIL FROM, RCPT TO, DATA and QUIT the way the mail sender does: each
// request starts from the previous one's OnRequestDone, and the first failure (or a request that
// cannot start, recorded with code -1) aborts the client and finishes the chain.
struct TSessionChain {
  std::vector<TSmtpRequest> Started;
  std::vector<std::pair<TSmtpRequest, int>> Done;
  bool Finished = false;

  void Begin(TRecordingClient& cli) {
    cli.AfterDone = [this, &cli](TSmtpRequest rq, std::uint16_t code) {
      Done.emplace_back(rq, code);
      if (code) return Stop(cli);
      switch (rq) {
        case smtpConnect: Start(cli, smtpEhlo, &TCustomSmtpClient::Ehlo); break;
        case smtpEhlo: Start(cli, smtpMailFrom, &TCustomSmtpClient::MailFrom); break;
        case smtpMailFrom: Start(cli, smtpRcptTo, &TCustomSmtpClient::RcptTo); break;
        case smtpRcptTo: Start(cli, smtpData, &TCustomSmtpClient::Data); break;
        case smtpData: Start(cli, smtpQuit, &TCustomSmtpClient::Quit); break;
        default: Finished = true; break;
      }
    };
    Start(cli, smtpConnect, &TCustomSmtpClient::Connect);
  }

 private:
  void Start(TRecordingClient& cli, TSmtpRequest rq, void (TCustomSmtpClient::*op)()) {
    Started.push_back(rq);
    try {
      (cli.*op)();
    } catch (const SmtpException&) {
      Done.emplace_back(rq, -1);
      Stop(cli);
    }
  }
  void Stop(TRecordingClient& cli) {
    cli.Abort();
    Finished = true;
  }
};

}  // namespace qor::test
