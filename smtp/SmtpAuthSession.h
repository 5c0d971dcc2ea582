#pragma once
// TSmtpAuthSession: the dialogue of one Auth request, without a socket. The engine feeds it the
// final reply of each AUTH command and sends what it returns; the session never touches the
// engine's state, events or socket.
//
// How the engine drives it (contract):
//
//   Auth():
//     act := session.Start(params)            // params from AuthType, ESMTP flag, the EHLO
//                                             // AUTH list, Username, Password
//     if act.Outcome == Done (a start failure, always code 500, nothing sent):
//       unless a high-level request runs, request type := smtpAuth; clear the request-done
//       flag; apply(act)
//     else current step := Auth; apply(act)
//
//   completion step of every AUTH command (after the engine's reply step has parsed the final
//   line, set LastResponse and let ErrorMessage take it when the code was unexpected):
//     act := session.Reply(status code, LastResponse)
//     apply(act)
//
//   apply(act):
//     Send: state := smtpInternalReady (when continuing inside the request); issue the command
//           through the one command routine: request type smtpAuth, line act.Line, expected
//           codes {act.ExpectedCode}, completion step = the step above. OnCommand receives
//           act.Shown and OnDisplay "> " + act.Shown; the socket gets act.Line + CRLF.
//     Done: if act.LastResponse is not empty: LastResponse := it, ErrorMessage takes it if
//           empty. If act.ErrorMessage is not empty: ErrorMessage := it (overwrites). Then
//           finish with act.Code (0 on success).
//
//   A closed connection ends the request with 10004 in the engine as for any request; the
//   session needs no notice (the next Start resets it).
//
// The exchanges: each method's row in SmtpAuthSession.cpp (kSmtpAuthExchanges) gives what its
// AUTH command carries and how it answers each 334, with its transcript beside it. Read
// generically, a row means:
//
//   C: AUTH <wire> [<b64(initial response)>]
//   S: 334 while the row has answers left (each 334 gets the next answer), 235 after the last
//      line; 235 -> Done 0
//   an answer may find the 334 unusable (no challenge, not a type 2): Done 500 with its text
//   a 334 where 235 was due, to a row with a refusal acknowledgement (the bearer-token
//     methods: the server's error challenge): the acknowledgement is sent and the final reply
//     ends the request, a refusal with ErrorMessage := the reply + " (server status: " + the
//     decoded challenge, control bytes as \xNN + ")"
//
// Failures and their request-done codes:
//   ESMTP not supported               Done 500, LastResponse "500 ESMTP not supported."
//   method none, or one without a row Done 500, LastResponse "500 No Authentication Type
//                                     Selected."
//   334 without challenge (CRAM)      Done 500, LastResponse "500 Malformed MD5 Challenge: " or
//                                     "500 Malformed SHA1 Challenge: " + the reply line
//   334 without a usable type 2       Done 500, LastResponse "500 Malformed NtlmMsg2: " + the
//                                     reply line (also when the text does not decode to a
//                                     Challenge message)
//   the crypto module missing         Done 500, LastResponse "500 AUTH <wire> cannot be
//                                     answered: " + the reason
//   the AUTH command refused with 504 under automatic selection: the AUTH command of the row's
//     Fallback is sent instead (NTLM -> CRAM-MD5 -> CRAM-SHA1 -> LOGIN -> PLAIN); a 504 to
//     PLAIN ends with 504
//   the AUTH command refused otherwise under automatic selection: Done with the code and
//     ErrorMessage "500 Authentication Type could not be determined." (for PLAIN, whose AUTH
//     command carries the credentials, any code but 235 and 504)
//   any refusal without automatic selection, or of a later line (user name, password, CRAM
//     response, type 3): Done with the reply code; a refused credential never falls back.
//
// Every line carrying a credential or anything derived from one (every initial response and
// every answer) has Credential set and Shown built by MaskAuthCommand; so has the NTLM type 1
// line, for a uniform "AUTH <MECH> ********". A refusal acknowledgement carries none.
// No log line therefore shows a user name or password in any encoding, nor a value computed
// from one. Replies are the server's and reach OnResponse unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "smtp/SmtpAuthTypes.h"

namespace qor {

// A method's exchange (its row in SmtpAuthSession.cpp) and what its steps see of a request.
struct TSmtpAuthExchange;
struct TSmtpAuthCredentials;

struct TSmtpAuthParams {
  TSmtpAuthType AuthType = smtpAuthNone;
  bool EsmtpSupported = false;                // set by a successful EHLO
  std::span<const std::string> Capabilities;  // upper-case AUTH tokens of the last EHLO
  std::string_view Username;
  std::string_view Password;
  // PLAIN's authorization identity; empty means Username. The engine passes the address of
  // FromName when FromName is set, so the credentials stay the user's own (RFC 4616).
  std::string_view AuthzId;
  // Where the client connects, for OAUTHBEARER (RFC 7628 3.1); a port that is not a number is
  // left out.
  std::string_view Host;
  std::string_view Port;
};

enum class TSmtpAuthOutcome : std::uint8_t { Send, Done };

struct TSmtpAuthAction {
  TSmtpAuthOutcome Outcome = TSmtpAuthOutcome::Done;
  // Send:
  std::string Line;   // the bytes to send, without CRLF; never to be logged
  std::string Shown;  // what OnCommand receives (OnDisplay: "> " + Shown)
  bool Credential = false;
  int ExpectedCode = 0;  // the one reply code that counts as success
  // Done:
  int Code = 0;              // request-done code: 0, a reply code or 500
  std::string LastResponse;  // non-empty: LastResponse := it; ErrorMessage takes it if empty
  std::string ErrorMessage;  // non-empty: ErrorMessage := it, replacing what it held
};

class TSmtpAuthSession {
 public:
  TSmtpAuthSession() = default;
  ~TSmtpAuthSession();
  TSmtpAuthSession(const TSmtpAuthSession&) = delete;
  TSmtpAuthSession& operator=(const TSmtpAuthSession&) = delete;

  // Begins an Auth request: the first command, or Done 500 when it cannot start. Copies the
  // credentials it needs; any earlier exchange is forgotten.
  TSmtpAuthAction Start(const TSmtpAuthParams& params);

  // The final reply line of the last command sent: its status code as the engine parsed it
  // (20600 for a line without a number) and the line itself (LastResponse, line end removed).
  // Called after Done, it returns Done with the same code again.
  TSmtpAuthAction Reply(int code, std::string_view line);

  bool Finished() const { return FPhase == TPhase::Finished; }

 private:
  // Acknowledged: a refusal challenge was answered; the final reply comes next.
  enum class TPhase : std::uint8_t { Idle, Running, Acknowledged, Finished };

  TSmtpAuthAction BeginMechanism();
  TSmtpAuthAction Send(std::string line, bool credential, int expected, TPhase next);
  TSmtpAuthAction Done(int code, std::string lastResponse = {}, std::string errorMessage = {});
  TSmtpAuthAction Continue(int code, std::string_view line);
  int ExpectedAfter(std::size_t sent) const;
  TSmtpAuthCredentials Credentials() const;
  void Forget();

  TPhase FPhase = TPhase::Idle;
  TSmtpAuthType FMethod = smtpAuthNone;
  const TSmtpAuthExchange* FExchange = nullptr;  // FMethod's row
  std::size_t FSent = 0;                         // lines sent after the AUTH command
  bool FAuto = false;
  int FExpected = 0;
  int FLastCode = 0;
  std::string FUsername, FPassword, FAuthzId, FHost, FPort;
  std::string FServerStatus;  // the decoded refusal challenge, made printable
};

}  // namespace qor
