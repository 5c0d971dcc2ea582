#include "smtp/SmtpAuthSession.h"

#include <string.h>

#include "smtp/Ntlm.h"
#include "smtp/SmtpAuth.h"

namespace qor {

namespace {

constexpr int kAccepted = 235;  // RFC 4954 section 6: authentication succeeded
constexpr int kContinue = 334;  // server challenge / prompt
constexpr int kUnsupported = 504;

// Server text for a log line: control bytes as \xNN, at most 1000 bytes.
std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text.substr(0, 1000)) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

TSmtpAuthSession::~TSmtpAuthSession() {
  Forget();
}

void TSmtpAuthSession::Forget() {
  Wipe(FPassword);
  Wipe(FUsername);
  Wipe(FAuthzId);
}

TSmtpAuthAction TSmtpAuthSession::Start(const TSmtpAuthParams& params) {
  Forget();
  FPhase = TPhase::Idle;
  FAuto = false;
  FMethod = smtpAuthNone;
  if (!params.EsmtpSupported) return Done(500, std::string(kSmtpAuthErrEsmtp));
  FMethod = params.AuthType;
  if (FMethod == smtpAuthAutoSelect) {
    FAuto = true;
    FMethod = SelectAuthType(params.Capabilities);
  }
  if (FMethod == smtpAuthNone || FMethod == smtpAuthAutoSelect || FMethod > smtpAuthOAuthBearer)
    return Done(500, std::string(kSmtpAuthErrNoType));
  FUsername = params.Username;
  FPassword = params.Password;
  FAuthzId = params.AuthzId;
  FHost = params.Host;
  const bool numeric =
      !params.Port.empty() && params.Port.find_first_not_of("0123456789") == std::string_view::npos;
  FPort = numeric ? params.Port : std::string_view();
  FOAuthStatus.clear();
  return BeginMechanism();
}

TSmtpAuthAction TSmtpAuthSession::BeginMechanism() {
  switch (FMethod) {
    case smtpAuthPlain:
      // RFC 4954 section 4: the initial response rides on the AUTH command itself.
      return Send(
          "AUTH PLAIN " + AuthBase64Encode(AuthPlainMessage(FUsername, FPassword, FAuthzId)), true,
          kAccepted, TPhase::Mechanism);
    case smtpAuthNtlm:
      return Send("AUTH NTLM " + AuthBase64Encode(NtlmNegotiateMessage()), true, kContinue,
                  TPhase::Mechanism);
    case smtpAuthXOAuth2:
      return Send("AUTH XOAUTH2 " + AuthBase64Encode(AuthXOAuth2Message(FUsername, FPassword)),
                  true, kAccepted, TPhase::Mechanism);
    case smtpAuthOAuthBearer:
      return Send("AUTH OAUTHBEARER " +
                      AuthBase64Encode(AuthOAuthBearerMessage(FUsername, FPassword, FHost, FPort)),
                  true, kAccepted, TPhase::Mechanism);
    default:
      return Send("AUTH " + std::string(AuthMechanismName(FMethod)), false, kContinue,
                  TPhase::Mechanism);
  }
}

TSmtpAuthAction TSmtpAuthSession::Send(std::string line, bool credential, int expected,
                                       TPhase next) {
  TSmtpAuthAction a;
  a.Outcome = TSmtpAuthOutcome::Send;
  a.Shown = credential ? MaskAuthCommand(line) : line;
  a.Line = std::move(line);
  a.Credential = credential;
  a.ExpectedCode = expected;
  FExpected = expected;
  FPhase = next;
  return a;
}

TSmtpAuthAction TSmtpAuthSession::Done(int code, std::string lastResponse,
                                       std::string errorMessage) {
  TSmtpAuthAction a;
  a.Outcome = TSmtpAuthOutcome::Done;
  a.Code = code;
  a.LastResponse = std::move(lastResponse);
  a.ErrorMessage = std::move(errorMessage);
  FLastCode = code;
  FPhase = TPhase::Finished;
  Forget();  // nothing of the credentials outlives the request
  return a;
}

TSmtpAuthAction TSmtpAuthSession::Reply(int code, std::string_view line) {
  switch (FPhase) {
    case TPhase::Mechanism:
      // CRAM and NTLM need the crypto module; one that cannot be loaded is named with its reason
      // instead of passing for a server that hung up.
      try {
        return MechanismReply(code, line);
      } catch (const std::exception& e) {
        return Done(500, "500 AUTH " + std::string(AuthMechanismName(FMethod)) +
                             " cannot be answered: " + e.what());
      }
    case TPhase::LoginUser:
      if (code != kContinue) return Done(code);
      return Send(AuthBase64Encode(FPassword), true, kAccepted, TPhase::Credentials);
    case TPhase::Credentials:
      // A refused credential ends the request: falling back would only retry the same secret.
      return Done(code == FExpected ? 0 : code);
    case TPhase::OAuthError:
      // The server's reason for refusing the token is named with the refusal.
      return Done(code == kAccepted ? 0 : code, {},
                  code == kAccepted ? std::string()
                                    : std::string(line) + " (server status: " + FOAuthStatus + ")");
    case TPhase::Finished: return Done(FLastCode);
    case TPhase::Idle: break;
  }
  return Done(500, std::string(kSmtpAuthErrNoType));
}

TSmtpAuthAction TSmtpAuthSession::MechanismReply(int code, std::string_view line) {
  if (FMethod == smtpAuthXOAuth2 || FMethod == smtpAuthOAuthBearer) {
    if (code == kAccepted) return Done(0);
    if (code != kContinue) return Done(code);
    // A refused token comes back as a challenge holding the error in base64 JSON; the client
    // ends the exchange (XOAUTH2: an empty line; RFC 7628 3.2.3: a single ^A) and the server
    // then sends its final refusal.
    FOAuthStatus = PrintableText(AuthBase64Decode(line.size() > 4 ? line.substr(4) : ""));
    return Send(FMethod == smtpAuthXOAuth2 ? std::string() : AuthBase64Encode("\x01"), false,
                kAccepted, TPhase::OAuthError);
  }
  if (FMethod == smtpAuthPlain) {
    if (code == kAccepted) return Done(0);
    std::string err;
    if (FAuto && code != kUnsupported) err = kSmtpAuthErrUndetermined;
    return Done(code, {}, std::move(err));
  }
  if (code != kContinue) {
    if (!FAuto) return Done(code);
    if (code == kUnsupported) {
      FMethod = AuthFallback(FMethod);
      return BeginMechanism();
    }
    return Done(code, {}, std::string(kSmtpAuthErrUndetermined));
  }

  switch (FMethod) {
    case smtpAuthLogin:
      // The 334 prompt text is not checked: servers word it differently.
      return Send(AuthBase64Encode(FUsername), true, kContinue, TPhase::LoginUser);
    case smtpAuthCramMD5:
    case smtpAuthCramSha1: {
      const bool sha1 = FMethod == smtpAuthCramSha1;
      std::string response;
      if (!CramResponseLine(line, FUsername, FPassword, sha1, response))
        return Done(500, std::string(sha1 ? kSmtpAuthErrSha1Challenge : kSmtpAuthErrMd5Challenge) +
                             std::string(line));
      return Send(std::move(response), true, kAccepted, TPhase::Credentials);
    }
    case smtpAuthNtlm: {
      TNtlmChallenge challenge;
      // A challenge that does not decode to a type 2 message gets the same answer as a
      // missing one: answering garbage with a password-derived response helps nobody.
      if (line.size() <= 4 || !NtlmParseChallenge(AuthBase64Decode(line.substr(4)), challenge))
        return Done(500, std::string(kSmtpAuthErrNtlmChallenge) + std::string(line));
      return Send(AuthBase64Encode(NtlmAuthenticateMessage(challenge, FUsername, FPassword)), true,
                  kAccepted, TPhase::Credentials);
    }
    default: return Done(500, std::string(kSmtpAuthErrNoType));
  }
}

}  // namespace qor
