#pragma once
// TCustomSslSmtpCli: TLS for the SMTP client, implicit (the handshake right after the TCP
// connect, before the greeting) or explicit (STARTTLS after EHLO, RFC 3207), over the TLS line
// socket TSslAsyncSocket and the context SslContext.
//
// Connect: clears StartTlsOffered and switches TLS off, then connects as the engine does. With
// SslType smtpTlsImplicit, once TCP is connected: OnDisplay("! Starting SSL handshake"), the
// handshake with Host as the name to check, OnDisplay(the handshake description), then the
// greeting is read over TLS; Connect ends with 0 on a 220 greeting. A handshake that cannot
// start ends Connect with 500 and ErrorMessage "SSL Handshake failed " + class + " " + message.
//
// StartTls (request smtpStartTls), after a successful Ehlo whose reply listed STARTTLS:
//   nothing is sent and the request ends with 500 when, checked in this order,
//     ESMTP is not supported         "500 ESMTP not supported."
//     STARTTLS was not offered       "500 STARTTLS is not available."
//     SslType is smtpTlsImplicit     "500 STARTTLS is not supported with a implicite SSL
//                                    connection"   (LastResponse and ErrorMessage)
//   otherwise "STARTTLS" is sent; a reply other than 220 ends the request with its code; after
//   220: OnDisplay("Starting SSL handshake"), the handshake, OnDisplay(description), and the
//   request ends with 0. A handshake that cannot start ends it with 500 and LastResponse
//   class + " " + message. The caller then sends Ehlo again: the server forgets what it said
//   before TLS (RFC 3207 4.2), so the capability list and StartTlsOffered are collected anew.
//
// A failed handshake (bad or untrusted certificate, a name that does not match Host, a peer
// that does not speak TLS, OnSslHandshakeDone setting Disconnect) aborts the connection and
// ends the request (Connect or StartTls) with 500, ErrorMessage "SSL handshake failed - " +
// the reason; no SMTP command is ever sent over that connection. A close reported before the
// handshake ends finishes the request with 10004 as usual.
//
// The context is not owned; a handshake without one ends with the "cannot start" failure.
#include <openssl/types.h>

#include <functional>

#include "platform/SslAsyncSocket.h"
#include "platform/SslContext.h"
#include "smtp/SslTypes.h"
#include "smtp/SyncSmtpCli.h"

namespace qor {

class TCustomSslSmtpCli : public TSyncSmtpCli {
 public:
  // Raised per certificate of the server's chain with the context's verdict; Ok can only be
  // cleared (reject), never set on a certificate that failed.
  using TSslVerifyPeer = std::function<void(TComponent* sender, X509* cert, int depth, bool& ok)>;
  using TSslEvent = std::function<void(TComponent* sender)>;
  using TSslHandshakeDone = std::function<void(TComponent* sender, std::uint16_t errCode,
                                               X509* peerCert, bool& disconnect)>;

  using TSyncSmtpCli::TSyncSmtpCli;

  TSmtpSslType SslType = smtpTlsNone;
  TSslContext* SslContext() const { return FSslContext; }
  void SetSslContext(TSslContext* context);

  // Handed to the socket when a handshake starts.
  TSslVerifyPeer OnSslVerifyPeer;
  TSslEvent OnSslCliGetSession, OnSslCliNewSession, OnSslCliCertRequest;
  // The client's own event, before it judges the handshake; the handler may set Disconnect.
  TSslHandshakeDone OnSslHandshakeDone;

  // Set while parsing an EHLO reply that lists STARTTLS; cleared by Connect and Ehlo.
  bool StartTlsOffered() const { return Capabilities().StartTls; }

  void Connect() override;
  void StartTls() override;
  // With smtpTlsExplicit: Connect, EHLO, STARTTLS, EHLO again over TLS, then AUTH when AuthType
  // is set. A refused EHLO fails the request here: falling back to HELO would drop the TLS.
  void Open() override;

 protected:
  std::unique_ptr<TLineSocket> CreateSocket() override;
  void HandleSessionConnected(std::uint16_t error) override;
  void StartTlsReply() override;
  // Builds the TLS context while the server's greeting travels (see TSslContext::Prepare).
  void ConnectStarted() override;

 private:
  // The TLS socket, or nullptr when a subclass gave the engine another kind of socket (then
  // every handshake fails to start).
  TSslAsyncSocket* SslSocket();
  // Switches TLS on and starts the handshake; throws when it cannot start.
  void BeginHandshake();
  // Ends the request with 500 and Why after a handshake that failed or could not start, and
  // drops the connection.
  void HandshakeFailed(const std::string& why);
  void SslHandshakeDone(std::uint16_t errCode, X509* peerCert, bool& disconnect);

  TSslContext* FSslContext = nullptr;
  TSslAsyncSocket* FSslSocket = nullptr;  // owned by the engine; set by CreateSocket
};

}  // namespace qor
