#include "platform/AsyncSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <climits>

#include "platform/ProxyConnector.h"
#include "platform/SocketErrors.h"
#include "platform/Strings.h"

namespace qor {

namespace {

// The loopback address that "localhost" names for family, without a lookup (RFC 6761); false
// where the resolver's answer could differ (IPv6 preferred, which it may not have).
bool LocalhostAddress(std::string_view host, TSocketFamily family, asio::ip::address& address) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (!SameText(host, "localhost") || family == sfAnyIPv6) return false;
  address = family == sfIPv6 ? asio::ip::address(asio::ip::address_v6::loopback())
                             : asio::ip::address(asio::ip::address_v4::loopback());
  return true;
}

[[noreturn]] void Fail(int& lastError, int code, const std::string& msg) {
  lastError = code;
  throw ESocketException(msg + " (#" + IntToStr(code) + ")");
}

// Port as a number: decimal, or a service name known to the system. 0 when unknown.
unsigned short ResolvePort(const std::string& port, const std::string& proto) {
  int n = StrToIntDef(Trim(port), -1);
  if (n > 0 && n <= 65535) return static_cast<unsigned short>(n);
  if (n != -1) return 0;
  std::string name = LowerCase(Trim(port));
  if (name.empty()) return 0;
  if (servent* se = ::getservbyname(name.c_str(), proto.c_str())) return ntohs(se->s_port);
  // A minimal container may lack /etc/services; these are the names a mail client uses.
  if (name == "smtp") return 25;
  if (name == "submission") return 587;
  if (name == "smtps" || name == "submissions" || name == "ssmtp") return 465;
  return 0;
}

}  // namespace

std::string LocalHostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0])
    throw ESocketException("Winsock Get Host Name failed");
  return buf;
}

void QuickAck(asio::ip::tcp::socket& socket) {
#ifdef TCP_QUICKACK
  // A failure (a closed socket) only leaves the kernel's delayed ACK in place.
  const int on = 1;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
  (void)socket;
#endif
}

TAsyncSocket::TAsyncSocket(asio::io_context& io) : FIo(io), FResolver(FIo), FSocket(FIo) {}

TAsyncSocket::~TAsyncSocket() {
  FAlive.reset();  // completions still queued find the socket gone
  asio::error_code ec;
  FResolver.cancel();
  FSocket.close(ec);
}

void TAsyncSocket::DnsLookup(const std::string& host) {
  if (FState == wsDnsLookup || FState == wsConnecting || FState == wsConnected)
    Fail(FLastError, WSAEINPROGRESS, "DnsLookup: socket busy");
  ++FSession;
  FSessionOpen = true;
  FCloseError = 0;
  FState = wsDnsLookup;
  FLastError = 0;
  FDnsResult.clear();
  if (ProxyTakesNames()) return ResolvedByProxy(host);
  auto guard = Guard();
  TSocketFamily family = SocketFamily;
  auto done = [this, guard, family](const std::error_code& ec,
                                    const asio::ip::tcp::resolver::results_type& results) {
    if (!guard()) return;
    int err = WinsockErrorFromErrorCode(ec);
    if (!err) {
      // The first address, or the first of the preferred family for sfAnyIPv4/sfAnyIPv6.
      std::string pick;
      for (const auto& r : results) {
        asio::ip::address a = r.endpoint().address();
        if (pick.empty()) pick = a.to_string();
        if ((family == sfAnyIPv4 && a.is_v4()) || (family == sfAnyIPv6 && a.is_v6())) {
          pick = a.to_string();
          break;
        }
        if (family != sfAnyIPv4 && family != sfAnyIPv6) break;
      }
      if (!pick.empty())
        FDnsResult = pick;
      else
        err = WSANO_DATA;
    }
    FinishDnsLookup(err);
  };
  // The resolver takes an empty name for the local host: a blank setting must never quietly
  // deliver to whatever listens here.
  if (Trim(host).empty()) {
    asio::post(FResolver.get_executor(), [done] {
      done(asio::error::host_not_found, asio::ip::tcp::resolver::results_type());
    });
    return;
  }
  // A literal address needs no lookup: the resolver's helper thread is started only for names.
  // Nor does "localhost", which is always the loopback address (RFC 6761): a relay on this
  // machine is the usual host of a batch job.
  std::error_code literalError;
  asio::ip::address literal;
  if (!LocalhostAddress(host, family, literal))
    literal = asio::ip::make_address(host, literalError);
  if (!literalError && !(family == sfIPv4 && !literal.is_v4()) &&
      !(family == sfIPv6 && !literal.is_v6())) {
    auto results = asio::ip::tcp::resolver::results_type::create(
        asio::ip::tcp::endpoint(literal, 0), host, "0");
    asio::post(FResolver.get_executor(), [done, results] { done({}, results); });
    return;
  }
  auto flags = asio::ip::tcp::resolver::numeric_service;
  if (family == sfIPv4)
    FResolver.async_resolve(asio::ip::tcp::v4(), host, "0", flags, done);
  else if (family == sfIPv6)
    FResolver.async_resolve(asio::ip::tcp::v6(), host, "0", flags, done);
  else
    FResolver.async_resolve(host, "0", flags, done);
}

void TAsyncSocket::Connect() {
  if (FState == wsDnsLookup || FState == wsConnecting || FState == wsConnected)
    Fail(FLastError, WSAEISCONN, "Connect: socket busy");
  // Everything that can fail synchronously is done before the session starts; a throw ends a
  // resolved session silently, so no closed notification is owed.
  auto fail = [this](int code, const std::string& msg) {
    if (FState == wsResolved) {
      FSessionOpen = false;
      FState = wsClosed;
    }
    Fail(FLastError, code, msg);
  };
  unsigned short port = ResolvePort(Port, Proto.empty() ? "tcp" : Proto);
  if (!port) fail(WSATYPE_NOT_FOUND, "Cannot convert port '" + Port + "'");
  if (Socks.Active() || HttpTunnel.Active()) {
    const std::string& p = Socks.Active() ? Socks.Port : HttpTunnel.Port;
    unsigned short proxyPort = ResolvePort(p, "tcp");
    if (!proxyPort) fail(WSATYPE_NOT_FOUND, "Cannot convert proxy port '" + p + "'");
    return ConnectThroughProxy(port, proxyPort);
  }
  asio::error_code ec;
  auto address = asio::ip::make_address(Trim(Addr), ec);
  if (ec) fail(WSAEINVAL, "Invalid address '" + Addr + "'");
  if ((SocketFamily == sfIPv4 && !address.is_v4()) || (SocketFamily == sfIPv6 && !address.is_v6()))
    fail(WSAEAFNOSUPPORT, "Address '" + Addr + "' does not match the socket family");
  asio::ip::tcp::endpoint remote(address, port);

  asio::ip::tcp::socket sock(FIo);
  sock.open(remote.protocol(), ec);
  if (ec) fail(WinsockErrorFromErrorCode(ec), "Cannot create socket");
  sock.set_option(asio::ip::tcp::no_delay(true), ec);
  const std::string& local = address.is_v4() ? LocalAddr : LocalAddr6;
  std::string localTrim = Trim(local);
  if (!localTrim.empty() && localTrim != "0.0.0.0" && localTrim != "::") {
    auto la = asio::ip::make_address(localTrim, ec);
    if (ec || la.is_v4() != address.is_v4())
      fail(WSAEADDRNOTAVAIL, "Invalid local address '" + local + "'");
    sock.bind(asio::ip::tcp::endpoint(la, 0), ec);
    if (ec) fail(WinsockErrorFromErrorCode(ec), "Cannot bind to '" + local + "'");
  }

  if (!(FSessionOpen && FState == wsResolved)) {
    ++FSession;
    FSessionOpen = true;
  }
  FSocket = std::move(sock);
  FCloseError = 0;
  FLastError = 0;
  FState = wsConnecting;
  FRcv = TLineBuffer(LineLimit);
  auto guard = Guard();
  FSocket.async_connect(remote, [this, guard](const std::error_code& result) {
    if (guard()) ConnectDone(WinsockErrorFromErrorCode(result));
  });
}

void TAsyncSocket::ConnectDone(int err) {
  auto guard = Guard();
  if (err) {
    FLastError = err;
    FCloseError = err;  // a Close from the handler reports the connect error too
    if (auto h = OnSessionConnected) h(this, static_cast<std::uint16_t>(err));
    if (guard()) EndSession(err, true);
    return;
  }
  FState = wsConnected;
  SessionStarted();
  if (auto h = OnSessionConnected) h(this, 0);
}

void TAsyncSocket::SessionStarted() {
  StartRead();
}

void TAsyncSocket::AsyncRead(asio::mutable_buffer buf, THandler h) {
  QuickAck(FSocket);
  FSocket.async_read_some(buf, std::move(h));
}

void TAsyncSocket::AsyncWrite(asio::const_buffer buf, THandler h) {
  asio::async_write(FSocket, buf, std::move(h));
}

void TAsyncSocket::StartRead() {
  auto guard = Guard();
  AsyncRead(asio::buffer(FRcvChunk.get(), kRcvChunk),
            [this, guard](const std::error_code& ec, std::size_t n) {
              if (!guard()) return;
              if (ec) {
                // An orderly close by the peer is not an error of the session.
                EndSession(ec == asio::error::eof ? 0 : WinsockErrorFromErrorCode(ec), false);
                return;
              }
              if (FRcvBlocked) return;
              FRcv.Append(FRcvChunk.get(), n);
              DeliverReceived();
              if (guard() && !FRcvBlocked) StartRead();
            });
}

void TAsyncSocket::DeliverReceived() {
  auto guard = Guard();
  if (!LineMode) {
    FPendingLine = FRcv.TakeAll();
    FHasLine = true;
    if (auto h = OnDataAvailable) h(this, 0);
    if (guard()) FHasLine = false;
    return;
  }
  std::string line;
  while (guard() && !FRcvBlocked) {
    bool got = FRcv.NextLine(line);
    if ((got && line.size() > LineLimit) || (!got && FRcv.Overflow())) {
      // The peer is not sending lines we can use; stop buffering instead of growing.
      FRcvBlocked = true;
      FRcv.Clear();
      FLastError = WSAEMSGSIZE;
      if (auto h = OnDataAvailable) h(this, WSAEMSGSIZE);
      return;
    }
    if (!got) return;
    FPendingLine = std::move(line);
    FHasLine = true;
    if (auto h = OnDataAvailable) h(this, 0);
    if (!guard()) return;
    FHasLine = false;
  }
}

std::string TAsyncSocket::ReceiveStr() {
  if (!FHasLine) return {};
  FHasLine = false;
  return std::move(FPendingLine);
}

void TAsyncSocket::PutDataInSendBuffer(std::string_view data) {
  if (FState != wsConnected) return;
  FQueue.append(data);
  FQueuedTotal += data.size();
}

void TAsyncSocket::SendStr(std::string_view data) {
  if (FState != wsConnected) return;
  FQueue.append(data);
  FQueuedTotal += data.size();
  if (FQueue.size() >= kTransmitChunk) {
    if (!FWriting) StartWrite();
  } else if (!FWriting && !FFlushPosted) {
    ScheduleFlush();
  }
  if (FQueue.size() < kTransmitChunk)
    ScheduleDataSent();
  else
    FDataSentWaiting = true;
}

void TAsyncSocket::FinishDnsLookup(int err) {
  if (err) {
    // A failed lookup ends the session without a session-closed notification: the owner
    // reports the failure itself.
    FSessionOpen = false;
    FState = wsClosed;
    FLastError = err;
  } else {
    FState = wsResolved;
  }
  if (auto h = OnDnsLookupDone) h(this, static_cast<std::uint16_t>(err));
}

void TAsyncSocket::PostOnce(bool& posted, void (TAsyncSocket::*run)()) {
  posted = true;
  auto guard = Guard();
  asio::post(FIo, [this, guard, &posted, run] {
    if (!guard()) return;
    posted = false;
    (this->*run)();
  });
}

void TAsyncSocket::ScheduleFlush() {
  PostOnce(FFlushPosted, &TAsyncSocket::Flush);
}

void TAsyncSocket::Flush() {
  if (FWriting || FQueue.empty()) return;
  // A producer refilling from OnDataSent is about to add more: let the queue grow to a chunk
  // first (the notification is already queued ahead of this flush, so this cannot stall).
  if (FDataSentPosted && FQueue.size() < kTransmitChunk) {
    ScheduleFlush();
    return;
  }
  StartWrite();
}

void TAsyncSocket::StartWrite() {
  FInFlight.swap(FQueue);
  FQueue.clear();
  FWriting = true;
  auto guard = Guard();
  AsyncWrite(asio::buffer(FInFlight), [this, guard](const std::error_code& ec, std::size_t) {
    if (!guard()) return;
    FWriting = false;
    if (ec) {
      EndSession(WinsockErrorFromErrorCode(ec), true);
      return;
    }
    FInFlight.clear();
    if (!FQueue.empty()) {
      if (FQueue.size() >= kTransmitChunk || !FDataSentPosted)
        StartWrite();
      else if (!FFlushPosted)
        ScheduleFlush();
    }
    if (FDataSentWaiting && FQueue.size() < kTransmitChunk) {
      FDataSentWaiting = false;
      RunDataSent();
    }
  });
}

void TAsyncSocket::ScheduleDataSent() {
  if (!OnDataSent) return;
  if (FInDataSent) {
    FDataSentAgain = true;
    return;
  }
  if (!FDataSentPosted) PostOnce(FDataSentPosted, &TAsyncSocket::RunDataSent);
}

// Raises OnDataSent, and again as long as the handler queues more and the queue has room, up to
// one chunk per event-loop turn: a line producer then costs one loop turn per chunk instead of
// one per line, while replies and timers still get their turn between chunks.
void TAsyncSocket::RunDataSent() {
  auto guard = Guard();
  std::uint64_t start = FQueuedTotal;
  for (;;) {
    if (FQueue.size() >= kTransmitChunk) {
      FDataSentWaiting = true;
      return;
    }
    auto h = OnDataSent;
    if (!h) return;
    FInDataSent = true;
    FDataSentAgain = false;
    try {
      h(this, 0);
    } catch (...) {
      if (guard()) FInDataSent = false;
      throw;
    }
    if (!guard()) return;
    FInDataSent = false;
    if (!FDataSentAgain) return;
    if (FQueuedTotal - start >= kTransmitChunk) {
      FDataSentAgain = false;
      ScheduleDataSent();
      return;
    }
  }
}

void TAsyncSocket::EndSession(int error, bool reset) {
  if (!FSessionOpen) return;
  if (FCloseError) error = FCloseError;
  FSessionOpen = false;
  ++FSession;  // queued completions of this session are dropped
  FResolver.cancel();
  if (auto proxy = std::move(FProxy)) proxy->Cancel();
  asio::error_code ec;
  if (FSocket.is_open()) {
    if (reset)
      FSocket.set_option(asio::socket_base::linger(true, 0), ec);
    else
      FSocket.shutdown(asio::socket_base::shutdown_send, ec);
    FSocket.close(ec);
  }
  FState = wsClosed;
  FQueue.clear();
  FInFlight.clear();
  FWriting = FFlushPosted = FDataSentPosted = FDataSentWaiting = false;
  FInDataSent = FDataSentAgain = false;
  FRcv.Clear();
  FHasLine = false;
  FRcvBlocked = false;
  FCloseError = 0;
  if (error) FLastError = error;
  if (auto h = OnSessionClosed) h(this, static_cast<std::uint16_t>(error));
}

}  // namespace qor
