#pragma once
// One connection that delivers one or many messages, each with its own outcome (RFC 5321 3.3:
// a session carries several mail transactions).
//
// The caller configures the client (host, port, TLS, proxy, AUTH and time limits) and hands the
// messages to Deliver. The session runs Open once (connect, EHLO, STARTTLS, AUTH), then for
// each message MAIL FROM, one RCPT TO per recipient and DATA from the message's source; RSET
// after a message refused before its data; QUIT after the last. Each message's end is reported
// once through OnMessageDone, in order, then the session's through OnDone:
//   Code 0                      the server accepted the message (250 to its final ".")
//   Code 4xx / 5xx              the server refused it at MAIL, RCPT or DATA; the session goes on
//                               with the next message, except after 421 or 454, which end the
//                               connection
//   Code of a lost connection   (10004, 10060, ...) it ended the session; DotSent tells whether
//                               the message's final "." had gone out (then the server may have
//                               it), and every later message is reported with Tried false
// OnDone gets 0 when the session ended with QUIT, else the code that ended it early.
// The client's OnRequestDone belongs to the session while it runs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "smtp/CustomSmtpClient.h"
#include "smtp/MessageSource.h"

namespace qor {

class TSmtpSession {
 public:
  struct TOutgoing {
    TMailEnvelope Envelope;
    TMessageSource* Source = nullptr;  // not owned
  };
  struct TResult {
    bool Tried = false;    // the session got as far as this message's MAIL FROM
    int Code = 0;          // 0: accepted
    std::string Reply;     // the reply that ended it (the accepting 250 too)
    bool DotSent = false;  // its final "." went out
  };
  using TMessageDone = std::function<void(std::size_t index, const TResult& result)>;
  using TSessionDone = std::function<void(int code)>;

  explicit TSmtpSession(TCustomSmtpClient& client) : FClient(client) {}
  TSmtpSession(const TSmtpSession&) = delete;
  TSmtpSession& operator=(const TSmtpSession&) = delete;

  TMessageDone OnMessageDone;
  TSessionDone OnDone;

  // Starts the session; throws SmtpException when the client cannot start it.
  void Deliver(std::vector<TOutgoing> messages);
  bool Running() const { return FRunning; }

 private:
  void RequestDone(TSmtpRequest rqType, std::uint16_t code);
  void StartMessage();
  void EndMessage(int code, bool keepGoing);
  void EndSession(int code);
  static bool EndsConnection(int code);

  TCustomSmtpClient& FClient;
  std::vector<TOutgoing> FMessages;
  std::size_t FIndex = 0;
  bool FRunning = false;
  bool FQuitting = false;
  int FEndCode = 0;
};

}  // namespace qor
