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
// The exchanges (C: what is sent, S: the final reply code that continues; any other code ends
// the request with that code unless a 504 fallback applies):
//
//   PLAIN      C: AUTH PLAIN <b64(authzid NUL user NUL pass)>   S: 235 -> Done 0
//   LOGIN      C: AUTH LOGIN                                    S: 334 (prompt text ignored)
//              C: <b64(user)>                                   S: 334
//              C: <b64(pass)>                                   S: 235 -> Done 0
//   CRAM-MD5   C: AUTH CRAM-MD5                                 S: 334 <b64 challenge>
//   CRAM-SHA1  C: AUTH CRAM-SHA1                                S: 334 <b64 challenge>
//              C: <b64(user " " hex HMAC(pass, challenge))>     S: 235 -> Done 0
//   NTLM       C: AUTH NTLM <b64(type 1)>                       S: 334 <b64 type 2>
//              C: <b64(type 3)>                                 S: 235 -> Done 0
//
// Failures and their request-done codes:
//   ESMTP not supported               Done 500, LastResponse "500 ESMTP not supported."
//   method none                       Done 500, LastResponse "500 No Authentication Type
//                                     Selected."
//   334 without challenge (CRAM)      Done 500, LastResponse "500 Malformed MD5 Challenge: " or
//                                     "500 Malformed SHA1 Challenge: " + the reply line
//   334 without a usable type 2       Done 500, LastResponse "500 Malformed NtlmMsg2: " + the
//                                     reply line (also when the text does not decode to a
//                                     Challenge message)
//   the AUTH command refused with 504 under automatic selection: the next mechanism's AUTH
//     command is sent instead (NTLM -> CRAM-MD5 -> CRAM-SHA1 -> LOGIN -> PLAIN); a 504 to
//     PLAIN ends with 504
//   the AUTH command refused otherwise under automatic selection: Done with the code and
//     ErrorMessage "500 Authentication Type could not be determined." (for PLAIN, whose AUTH
//     command carries the credentials, any code but 235 and 504)
//   any refusal without automatic selection, or of a later line (user name, password, CRAM
//     response, type 3): Done with the reply code; a refused credential never falls back.
//
// Every line carrying a credential or anything derived from one has Credential set and Shown
// built by MaskAuthCommand; so has the NTLM type 1 line, for a uniform "AUTH <MECH> ********".
// No log line therefore shows a user name or password in any encoding, nor a value computed
// from one. Replies are the server's and reach OnResponse unchanged.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "smtp/SmtpAuthTypes.h"

namespace qor {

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
  // OAuthError: a bearer token was refused with an error challenge, answered; the final reply
  // comes next.
  enum class TPhase : std::uint8_t {
    Idle,
    Mechanism,
    LoginUser,
    Credentials,
    OAuthError,
    Finished
  };

  TSmtpAuthAction BeginMechanism();
  TSmtpAuthAction Send(std::string line, bool credential, int expected, TPhase next);
  TSmtpAuthAction Done(int code, std::string lastResponse = {}, std::string errorMessage = {});
  TSmtpAuthAction MechanismReply(int code, std::string_view line);
  void Forget();

  TPhase FPhase = TPhase::Idle;
  TSmtpAuthType FMethod = smtpAuthNone;
  bool FAuto = false;
  int FExpected = 0;
  int FLastCode = 0;
  std::string FUsername, FPassword, FAuthzId, FHost, FPort;
  std::string FOAuthStatus;  // the decoded error challenge of a refused token, made printable
};

}  // namespace qor
