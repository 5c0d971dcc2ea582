#pragma once
// TCP line socket over standalone Asio on the event loop its owner hands it. TCP_NODELAY is set:
// whole lines are written, and a command after body data must not wait for a delayed ACK; and
// TCP_QUICKACK before every read, so that a reply does not wait for ours (QuickAck below).
//
// Sending: the send buffer drains at once into a transmit queue that is written to the system
// in chunks of up to kTransmitChunk bytes. OnDataSent runs when the queue has room again, so a
// producer refilling from OnDataSent gets its lines coalesced into large writes while memory
// stays bounded (about two chunks). OnDataSent is raised again in the same loop turn while the
// handler keeps queueing and the queue has room, up to one chunk per turn, so replies and timers
// still run between chunks. While no producer waits on OnDataSent, queued bytes are written as
// soon as the current handler returns.
//
// The TLS socket derives from this class and routes the byte stream through TLS by overriding
// AsyncRead and AsyncWrite.
#include <asio/ip/tcp.hpp>
#include <memory>
#include <vector>

#include "platform/LineBuffer.h"
#include "platform/LineSocket.h"

namespace qor {

class TProxyConnector;

// Has the kernel acknowledge what arrives next at once instead of after the delayed-ACK time
// (Linux; nothing elsewhere). A server whose second small write waits for our ACK (Nagle's
// rule: Postfix's greeting after the TLS handshake) otherwise stalls about 40 ms. The kernel
// drops the mode again by itself, so it is asked for before every read. No byte changes.
void QuickAck(asio::ip::tcp::socket& socket);

class TAsyncSocket : public TLineSocket {
 public:
  explicit TAsyncSocket(asio::io_context& io);
  ~TAsyncSocket() override;

  static constexpr std::size_t kTransmitChunk = std::size_t{64} * 1024;

  void DnsLookup(const std::string& host) override;
  std::string DnsResult() const override { return FDnsResult; }
  void Connect() override;
  std::string ReceiveStr() override;
  void SendStr(std::string_view data) override;
  void PutDataInSendBuffer(std::string_view data) override;
  void Close() override { EndSession(0, false); }
  void Abort() override { EndSession(0, true); }
  TSocketState State() const override { return FState; }
  int LastError() const override { return FLastError; }
  std::size_t BufferedByteCount() const override { return FQueue.size() + FInFlight.size(); }

 protected:
  using THandler = std::function<void(const std::error_code&, std::size_t)>;
  asio::ip::tcp::socket& Socket() { return FSocket; }
  // The byte stream under the lines; the TLS socket overrides both.
  virtual void AsyncRead(asio::mutable_buffer buf, THandler h);
  virtual void AsyncWrite(asio::const_buffer buf, THandler h);
  // Called once connected, before OnSessionConnected(0); starts reading.
  virtual void SessionStarted();
  // Ends the session: cancels everything, closes the handle, raises OnSessionClosed once.
  void EndSession(int error, bool reset);
  // Guards every completion handler: false once the socket was destroyed or the session that
  // started the operation has ended.
  struct TGuard {
    TAsyncSocket* Sock;
    std::weak_ptr<int> Alive;
    unsigned Session;
    bool operator()() const { return !Alive.expired() && Sock->FSession == Session; }
  };
  TGuard Guard() { return {this, FAlive, FSession}; }
  void StartRead();
  // Drops received bytes not yet delivered (the plain text before a TLS handshake).
  void DiscardReceived() { FRcv.Clear(); }

 private:
  // Runs run on a later turn of the event loop (unless the socket is gone by then), with posted
  // set until it runs.
  void PostOnce(bool& posted, void (TAsyncSocket::*run)());
  void ScheduleFlush();
  void Flush();
  void StartWrite();
  void ScheduleDataSent();
  void RunDataSent();
  void DeliverReceived();
  // Ends the TCP connect (or the proxy handshake): session up, or the failure reported.
  void ConnectDone(int err);
  // The proxy path of Connect and DnsLookup (AsyncSocketProxy.cpp).
  bool ProxyTakesNames() const;
  void ResolvedByProxy(const std::string& host);
  // Ends a name lookup with err (0: resolved) and raises OnDnsLookupDone.
  void FinishDnsLookup(int err);
  void ConnectThroughProxy(unsigned short port, unsigned short proxyPort);

  asio::io_context& FIo;
  asio::ip::tcp::resolver FResolver;
  asio::ip::tcp::socket FSocket;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
  unsigned FSession = 0;  // counts sessions, to drop completions of an ended one
  bool FSessionOpen = false;
  TSocketState FState = wsClosed;
  int FLastError = 0;
  int FCloseError = 0;  // error the session-closed notification carries after a failed connect
  std::string FDnsResult;
  std::shared_ptr<TProxyConnector> FProxy;  // the proxy handshake of this session, if any

  TLineBuffer FRcv{8192};
  // Left uninitialised: a session of short replies then touches one page of it, not sixteen.
  static constexpr std::size_t kRcvChunk = std::size_t{64} * 1024;
  std::unique_ptr<char[]> FRcvChunk{new char[kRcvChunk]};
  std::string FPendingLine;
  bool FHasLine = false;
  bool FRcvBlocked = false;  // overlong line reported: deliver nothing more

  std::string FQueue;     // transmit queue, not yet handed to the system
  std::string FInFlight;  // bytes of the write in progress
  bool FWriting = false;
  bool FFlushPosted = false;
  bool FDataSentPosted = false;
  bool FDataSentWaiting = false;   // queue full: OnDataSent comes when a write completes
  bool FInDataSent = false;        // OnDataSent is running
  bool FDataSentAgain = false;     // ... and queued more: raise it again in the same turn
  std::uint64_t FQueuedTotal = 0;  // bytes ever queued, to bound one turn of OnDataSent
};

}  // namespace qor
