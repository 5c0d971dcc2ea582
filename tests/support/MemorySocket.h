/*
 * Links the client under test to a peer played by the test, using strings and the application's
 * message queue instead of a network. Results of lookups and connects, and the peer's bytes, reach
 * the client through posted callbacks, so the event loop must run between a call and its event.
 * What the client sends lands in FOutbound at once. Sessions end through End, apart from a failed
 * lookup, which closes the socket itself.
 */
#pragma once
// An in-memory line socket for engine tests: the peer side feeds bytes that arrive in pieces of
// a chosen size, one piece per event-loop turn, and reads what the client sent. It keeps the
// TLineSocket contract, and can make its Nth operation fail.
//
// Simulated names: host "no-such-host.invalid" fails the lookup (11001), port "refused" fails
// the connect (10061).
#include <asio/post.hpp>
#include <deque>
#include <functional>
#include <string>

#include "platform/Application.h"
#include "platform/LineBuffer.h"
#include "platform/LineSocket.h"
#include "platform/SocketErrors.h"

namespace qor::test {

class TMemorySocket : public TLineSocket {
 public:
  // With 4, "250 OK\r\n" arrives as "250 " and "OK\r\n" in two turns, so the client sees a line
  // only after the second.
  std::size_t PieceSize = 0;  // 0: whatever PeerSend got in one piece
  // Lookups, connects, sends while connected and pieces delivered while connected share one count.
  // After a lookup and a connect, 3 fails whichever comes first, a send or an incoming piece.
  int FailAtOp = 0;           // 1-based operation that fails; 0: none
  int OpCount = 0;
  // Called for every complete line the client sends, if set (an automatic peer).
  std::function<void(const std::string& line)> PeerAuto;
  bool PeerSawClose = false;

  ~TMemorySocket() override { *FAlive = false; }

  // ---- peer side ----
  void PeerSend(const std::string& bytes) {
    std::size_t step = PieceSize ? PieceSize : std::max<std::size_t>(bytes.size(), 1);
    for (std::size_t i = 0; i < bytes.size(); i += step) FIncoming.push_back(bytes.substr(i, step));
    Pump();
  }
  // The close is queued behind bytes already sent, so those are delivered first. A leading zero
  // byte marks it, so no data piece may begin with one.
  void PeerClose() {
    FIncoming.push_back(std::string(1, '\0') + "close");
    Pump();
  }
  // The line keeps its line end; without a complete line the result is false and the argument is
  // untouched.
  bool PeerReadLine(std::string& line) {
    std::size_t lf = FOutbound.find('\n');
    if (lf == std::string::npos) return false;
    line = FOutbound.substr(0, lf + 1);
    FOutbound.erase(0, lf + 1);
    return true;
  }
  const std::string& Outbound() const { return FOutbound; }

  // ---- TLineSocket ----
  void DnsLookup(const std::string& host) override {
    FSessionOpen = true;
    FState = wsDnsLookup;
    int err = Fail() ? WSAHOST_NOT_FOUND : (host == "no-such-host.invalid" ? WSAHOST_NOT_FOUND : 0);
    Later([this, err] {
      // A Close made before this turn has already set wsClosed, and the lookup result is then
      // dropped.
      if (FState != wsDnsLookup) return;
      if (err) {
        // Ends the session without OnSessionClosed; a later Close finds nothing open and stays
        // silent.
        FSessionOpen = false;
        FState = wsClosed;
        FLastError = err;
      } else {
        FState = wsResolved;
      }
      if (auto h = OnDnsLookupDone) h(this, static_cast<std::uint16_t>(err));
    });
  }
  std::string DnsResult() const override { return "127.0.0.1"; }
  void Connect() override {
    FSessionOpen = true;
    FState = wsConnecting;
    // Bytes left from an earlier session must not reach this one. LineLimit has to be set before
    // this call to size the buffer.
    FRcv = TLineBuffer(LineLimit);
    FBlocked = false;
    PeerSawClose = false;
    int err = Fail() || Port == "refused" ? WSAECONNREFUSED : 0;
    Later([this, err] {
      if (FState != wsConnecting) return;
      if (err) {
        FLastError = err;
        // Set before the handler runs: if it calls Close, End still reports the connect error, and
        // the End below then does nothing.
        FCloseError = err;
        if (auto h = OnSessionConnected) h(this, static_cast<std::uint16_t>(err));
        End(err);
        return;
      }
      FState = wsConnected;
      if (auto h = OnSessionConnected) h(this, 0);
    });
  }
  std::string ReceiveStr() override {
    std::string s;
    s.swap(FLine);
    return s;
  }
  // Data waits here until the next SendStr, which sends it ahead of its own.
  void PutDataInSendBuffer(std::string_view data) override {
    if (FState == wsConnected) FPending.append(data);
  }
  void SendStr(std::string_view data) override {
    if (FState != wsConnected) return;
    if (Fail()) {
      // The failing send puts nothing into FOutbound, and the reset is reported a turn later, not
      // inside SendStr.
      Later([this] { End(WSAECONNRESET); });
      return;
    }
    FPending.append(data);
    FOutbound += FPending;
    std::string sent;
    sent.swap(FPending);
    if (PeerAuto) {
      // A line sent in several parts is gathered here until its line feed arrives.
      FAutoBuf += sent;
      for (std::size_t lf; (lf = FAutoBuf.find('\n')) != std::string::npos;) {
        std::string line = FAutoBuf.substr(0, lf + 1);
        FAutoBuf.erase(0, lf + 1);
        PeerAuto(line);
      }
    }
    if (OnDataSent)
      Later([this] {
        if (FState == wsConnected)
          if (auto h = OnDataSent) h(this, 0);
      });
  }
  void Close() override { End(0); }
  void Abort() override { End(0); }
  TSocketState State() const override { return FState; }
  int LastError() const override { return FLastError; }
  std::size_t BufferedByteCount() const override { return FPending.size(); }

 private:
  bool Fail() { return ++OpCount == FailAtOp; }

  void Later(std::function<void()> fn) {
    // The posted callback holds its own share of the flag, so it can test it after the socket is
    // gone.
    auto alive = FAlive;
    Application().PostMessage([alive, fn = std::move(fn)] {
      if (*alive) fn();
    });
  }

  // Delivers one incoming piece per event-loop turn.
  void Pump() {
    // One posted turn at a time; a second would deliver two pieces in one turn.
    if (FPumping || FIncoming.empty()) return;
    FPumping = true;
    Later([this] {
      FPumping = false;
      if (FIncoming.empty()) return;
      if (FState == wsDnsLookup || FState == wsResolved || FState == wsConnecting) {
        Pump();  // not connected yet: the bytes wait for the connection
        return;
      }
      std::string piece = std::move(FIncoming.front());
      FIncoming.pop_front();
      if (FState == wsConnected) {
        if (!piece.empty() && piece[0] == '\0') {
          End(0);
        } else if (Fail()) {
          End(WSAECONNRESET);
        } else {
          Deliver(piece);
        }
      }
      Pump();
    });
  }

  void Deliver(const std::string& piece) {
    if (FBlocked) return;
    FRcv.Append(piece.data(), piece.size());
    std::string line;
    while (FState == wsConnected && !FBlocked) {
      bool got = FRcv.NextLine(line);
      // A line over LineLimit is reported once with WSAEMSGSIZE; further input is then discarded
      // until the next Connect.
      if ((got && line.size() > LineLimit) || (!got && FRcv.Overflow())) {
        FBlocked = true;
        FRcv.Clear();
        if (auto h = OnDataAvailable) h(this, WSAEMSGSIZE);
        return;
      }
      if (!got) return;
      FLine = line;
      if (auto h = OnDataAvailable) h(this, 0);
      // A line the handler did not fetch must not turn up in a later ReceiveStr.
      FLine.clear();
    }
  }

  // Runs once per session. State and queues are reset before OnSessionClosed, so the handler sees
  // a closed socket; FOutbound is kept for the peer to read.
  void End(int error) {
    if (!FSessionOpen) return;
    if (FCloseError) error = FCloseError;
    FSessionOpen = false;
    FCloseError = 0;
    FState = wsClosed;
    FIncoming.clear();
    FPending.clear();
    PeerSawClose = true;
    if (error) FLastError = error;
    if (auto h = OnSessionClosed) h(this, static_cast<std::uint16_t>(error));
  }

  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  bool FSessionOpen = false;
  TSocketState FState = wsClosed;
  int FLastError = 0;
  int FCloseError = 0;
  std::deque<std::string> FIncoming;
  bool FPumping = false;
  TLineBuffer FRcv{8192};
  bool FBlocked = false;
  std::string FLine;
  std::string FPending;
  std::string FOutbound;
  std::string FAutoBuf;
};

}  // namespace qor::test
