#pragma once
// The asynchronous line socket the SMTP engine talks to. TAsyncSocket implements it over TCP,
// the TLS socket over TLS, and tests over an in-memory stream, so the engine never owns the wire.
//
// Contract (every implementation keeps it; all notifications run on the event-loop thread):
// - DnsLookup(host) starts a name lookup and returns at once. Exactly one OnDnsLookupDone(error)
//   follows, unless Close or Abort comes first: then the lookup is dropped and exactly one
//   OnSessionClosed(0) is raised instead. After a failed lookup no OnSessionClosed follows.
// - Connect() starts a TCP connect to Addr:Port and returns at once; it throws ESocketException
//   (LastError() set) when it cannot start (unknown port, bad local address); a session left
//   by a successful lookup then ends without notification. Otherwise exactly one
//   OnSessionConnected(error) follows unless Close or Abort comes first. With an error,
//   OnSessionClosed(error) is raised right after that handler has returned (or from the Close
//   it calls), once.
// - Once connected, exactly one OnSessionClosed(error) ends the session: 0 when the peer closed
//   it or Close/Abort was called, else the error number.
// - Close() and Abort() raise OnSessionClosed before they return when a session was open, and
//   do nothing otherwise. Close lets the peer see an orderly end; Abort resets at once. Both
//   drop whatever is still queued for sending.
// - Line mode: OnDataAvailable(0) is raised once per received line; ReceiveStr() returns it with
//   its line end. A line longer than LineLimit raises OnDataAvailable(WSAEMSGSIZE) once and
//   nothing more is delivered until the session ends. Outside line mode each received chunk is
//   one notification.
// - SendStr() queues bytes and starts sending; PutDataInSendBuffer() only queues them.
//   OnDataSent(0) is raised once the send buffer has drained into the transmit queue, which the
//   socket writes in chunks and keeps below a bounded size; the handler may be set or cleared
//   at any time and is read when the notification runs.
// - Errors are Winsock numbers (platform/SocketErrors.h).
// - Proxy: with Socks or HttpTunnel active, Connect reaches Addr:Port through that proxy and
//   OnSessionConnected(0) comes once the tunnel is up; a refusal raises OnSocksError or
//   OnHttpTunnelError(number, text) and then OnSessionConnected(number), the number in the
//   ranges of platform/ProxySettings.h. A proxy that resolves names itself (SOCKS 4A, 5, HTTP)
//   is sent the name: DnsLookup then resolves nothing and DnsResult() is the name.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ProxySettings.h"

namespace qor {

// Address family used for the lookup and the connection.
enum TSocketFamily : std::uint8_t { sfAny, sfAnyIPv4, sfAnyIPv6, sfIPv4, sfIPv6 };
// Style of error texts; both styles give the same English descriptions here.
enum TSocketErrs : std::uint8_t { sockErrTech, sockErrFriendly };
enum TSocketState : std::uint8_t { wsClosed, wsDnsLookup, wsResolved, wsConnecting, wsConnected };

class TLineSocket {
 public:
  using TNotify = std::function<void(TLineSocket* sender, std::uint16_t error)>;

  virtual ~TLineSocket() = default;

  // Settings, read when the operation that needs them starts.
  std::string Name = "socket";  // for diagnostics
  bool LineMode = false;
  std::size_t LineLimit = 8192;  // longest line accepted, line end included
  TSocketFamily SocketFamily = sfIPv4;
  TSocketErrs SocketErrs = sockErrTech;
  std::string Addr;  // numeric address to connect to (the lookup result)
  std::string Port;  // service name or number
  std::string Proto = "tcp";
  std::string LocalAddr = "0.0.0.0";  // bound when connecting over IPv4, unless 0.0.0.0
  std::string LocalAddr6 = "::";      // bound when connecting over IPv6, unless ::

  TSocksSetup Socks;
  THttpTunnelSetup HttpTunnel;

  TNotify OnDnsLookupDone;
  TNotify OnSessionConnected;
  TNotify OnDataAvailable;
  TNotify OnDataSent;
  TNotify OnSessionClosed;
  using TProxyError = std::function<void(TLineSocket* sender, int error, const std::string& msg)>;
  TProxyError OnSocksError;
  TProxyError OnHttpTunnelError;

  virtual void DnsLookup(const std::string& host) = 0;
  // First address found by the last successful lookup, as text.
  virtual std::string DnsResult() const = 0;
  virtual void Connect() = 0;
  // The pending received line (line mode) or chunk; empty when nothing is pending.
  virtual std::string ReceiveStr() = 0;
  virtual void SendStr(std::string_view data) = 0;
  virtual void PutDataInSendBuffer(std::string_view data) = 0;
  virtual void Close() = 0;
  virtual void Abort() = 0;
  virtual TSocketState State() const = 0;
  virtual int LastError() const = 0;
  // Bytes queued and not yet handed to the system.
  virtual std::size_t BufferedByteCount() const = 0;
};

// Name of this machine; throws ESocketException("Winsock Get Host Name failed").
std::string LocalHostName();

}  // namespace qor
