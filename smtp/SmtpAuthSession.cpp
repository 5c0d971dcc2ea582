#include "smtp/SmtpAuthSession.h"

#include <string.h>

#include <array>

#include "smtp/Ntlm.h"
#include "smtp/SmtpAuth.h"

namespace qor {

struct TSmtpAuthCredentials {
  std::string_view Username, Password, AuthzId, Host, Port;
};

// An answer to a 334: the line to send, or the LastResponse that ends the request with 500
// when the reply cannot be answered.
struct TSmtpAuthAnswer {
  std::string Line;
  std::string Failure;
};

using TSmtpAuthAnswerFn = TSmtpAuthAnswer (*)(const TSmtpAuthCredentials&, std::string_view reply);

struct TSmtpAuthExchange {
  TSmtpAuthType Type;
  // What the AUTH command carries, before base64; null: the command is bare.
  std::string (*Initial)(const TSmtpAuthCredentials&) = nullptr;
  // The answers to the server's 334 replies, in order (a null ends them); the line after the
  // last one expects 235.
  std::array<TSmtpAuthAnswerFn, 2> Answers{};
  // Sent as it stands to a 334 where 235 was due: a refused bearer token comes back as an
  // error challenge, which the client must close before the server gives its final reply.
  const char* RefusalAck = nullptr;
};

namespace {

constexpr int kAccepted = 235;  // RFC 4954 section 6: authentication succeeded
constexpr int kContinue = 334;  // server challenge / prompt
constexpr int kUnsupported = 504;

TSmtpAuthAnswer Answered(std::string line) {
  return {std::move(line), {}};
}

TSmtpAuthAnswer Unanswerable(std::string_view text, std::string_view reply) {
  return {{}, std::string(text) + std::string(reply)};
}

TSmtpAuthAnswer CramAnswer(const TSmtpAuthCredentials& c, std::string_view reply, bool sha1) {
  std::string line;
  if (!CramResponseLine(reply, c.Username, c.Password, sha1, line))
    return Unanswerable(sha1 ? kSmtpAuthErrSha1Challenge : kSmtpAuthErrMd5Challenge, reply);
  return Answered(std::move(line));
}

TSmtpAuthAnswer NtlmAnswer(const TSmtpAuthCredentials& c, std::string_view reply) {
  TNtlmChallenge challenge;
  // A challenge that does not decode to a type 2 message gets the same answer as a missing
  // one: answering garbage with a password-derived response helps nobody.
  if (reply.size() <= 4 || !NtlmParseChallenge(AuthBase64Decode(reply.substr(4)), challenge))
    return Unanswerable(kSmtpAuthErrNtlmChallenge, reply);
  return Answered(AuthBase64Encode(NtlmAuthenticateMessage(challenge, c.Username, c.Password)));
}

// One row per method that has a wire name, with the transcript it gives (C: sent, S: the reply
// that lets it go on; RFC 4954 section 4 puts an initial response on the AUTH command itself).
constexpr TSmtpAuthExchange kSmtpAuthExchanges[] = {
    // C: AUTH PLAIN <b64(authzid NUL user NUL pass)>   S: 235
    {.Type = smtpAuthPlain,
     .Initial =
         [](const TSmtpAuthCredentials& c) {
           return AuthPlainMessage(c.Username, c.Password, c.AuthzId);
         }},
    // C: AUTH LOGIN                                    S: 334 (the prompt is not checked:
    // C: <b64(user)>                                   S: 334  servers word it differently)
    // C: <b64(pass)>                                   S: 235
    {.Type = smtpAuthLogin,
     .Answers = {[](const TSmtpAuthCredentials& c, std::string_view) {
                   return Answered(AuthBase64Encode(c.Username));
                 },
                 [](const TSmtpAuthCredentials& c, std::string_view) {
                   return Answered(AuthBase64Encode(c.Password));
                 }}},
    // C: AUTH CRAM-MD5                                 S: 334 <b64 challenge>
    // C: <b64(user " " hex HMAC-MD5(pass, challenge))> S: 235
    {.Type = smtpAuthCramMD5,
     .Answers = {[](const TSmtpAuthCredentials& c, std::string_view reply) {
       return CramAnswer(c, reply, false);
     }}},
    // C: AUTH CRAM-SHA1                                S: 334 <b64 challenge>
    // C: <b64(user " " hex HMAC-SHA1(pass, challenge))> S: 235
    {.Type = smtpAuthCramSha1,
     .Answers = {[](const TSmtpAuthCredentials& c, std::string_view reply) {
       return CramAnswer(c, reply, true);
     }}},
    // C: AUTH NTLM <b64(type 1)>                       S: 334 <b64 type 2>
    // C: <b64(type 3)>                                 S: 235
    {.Type = smtpAuthNtlm,
     .Initial = [](const TSmtpAuthCredentials&) { return NtlmNegotiateMessage(); },
     .Answers = {NtlmAnswer}},
    // C: AUTH XOAUTH2 <b64(user=... ^A auth=Bearer token ^A ^A)>  S: 235
    // refused: S: 334 <b64 error JSON>, C: an empty line, S: the final refusal
    {.Type = smtpAuthXOAuth2,
     .Initial =
         [](const TSmtpAuthCredentials& c) { return AuthXOAuth2Message(c.Username, c.Password); },
     .RefusalAck = ""},
    // C: AUTH OAUTHBEARER <b64(GS2 header, host, port, auth=Bearer token)>  S: 235
    // refused: S: 334 <b64 error JSON>, C: AQ== (^A, RFC 7628 3.2.3), S: the final refusal
    {.Type = smtpAuthOAuthBearer,
     .Initial =
         [](const TSmtpAuthCredentials& c) {
           return AuthOAuthBearerMessage(c.Username, c.Password, c.Host, c.Port);
         },
     .RefusalAck = "AQ=="},
};

constexpr const TSmtpAuthExchange* FindExchange(TSmtpAuthType method) {
  for (const TSmtpAuthExchange& e : kSmtpAuthExchanges)
    if (e.Type == method) return &e;
  return nullptr;
}

// Exactly the methods with a wire name have an exchange; answers leave no gap, and an
// acknowledged refusal can only follow an AUTH command that expects 235.
constexpr bool EveryMethodHasItsExchange() {
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) {
    int rows = 0;
    for (const TSmtpAuthExchange& e : kSmtpAuthExchanges) rows += e.Type == m.Type ? 1 : 0;
    if (rows != (m.Wire.empty() ? 0 : 1)) return false;
  }
  for (const TSmtpAuthExchange& e : kSmtpAuthExchanges) {
    if (FindSmtpAuthMechanism(e.Type) == nullptr) return false;
    if (e.Answers[0] == nullptr && e.Answers[1] != nullptr) return false;
    if (e.RefusalAck != nullptr && e.Answers[0] != nullptr) return false;
  }
  return true;
}
static_assert(EveryMethodHasItsExchange());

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

TSmtpAuthCredentials TSmtpAuthSession::Credentials() const {
  return {FUsername, FPassword, FAuthzId, FHost, FPort};
}

int TSmtpAuthSession::ExpectedAfter(std::size_t sent) const {
  return sent < FExchange->Answers.size() && FExchange->Answers[sent] ? kContinue : kAccepted;
}

TSmtpAuthAction TSmtpAuthSession::Start(const TSmtpAuthParams& params) {
  Forget();
  FPhase = TPhase::Idle;
  FAuto = false;
  FMethod = smtpAuthNone;
  FExchange = nullptr;
  if (!params.EsmtpSupported) return Done(500, std::string(kSmtpAuthErrEsmtp));
  FMethod = params.AuthType;
  if (FMethod == smtpAuthAutoSelect) {
    FAuto = true;
    FMethod = SelectAuthType(params.Capabilities);
  }
  // None, AutoSelect and ordinals the table lacks have no exchange.
  if (FindExchange(FMethod) == nullptr) return Done(500, std::string(kSmtpAuthErrNoType));
  FUsername = params.Username;
  FPassword = params.Password;
  FAuthzId = params.AuthzId;
  FHost = params.Host;
  const bool numeric =
      !params.Port.empty() && params.Port.find_first_not_of("0123456789") == std::string_view::npos;
  FPort = numeric ? params.Port : std::string_view();
  FServerStatus.clear();
  return BeginMechanism();
}

TSmtpAuthAction TSmtpAuthSession::BeginMechanism() {
  FExchange = FindExchange(FMethod);
  FSent = 0;
  std::string line = "AUTH " + std::string(AuthMechanismName(FMethod));
  const bool initial = FExchange->Initial != nullptr;
  if (initial) line += " " + AuthBase64Encode(FExchange->Initial(Credentials()));
  return Send(std::move(line), initial, ExpectedAfter(0), TPhase::Running);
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
    case TPhase::Running:
      // CRAM and NTLM need the crypto module; one that cannot be loaded is named with its reason
      // instead of passing for a server that hung up.
      try {
        return Continue(code, line);
      } catch (const std::exception& e) {
        return Done(500, "500 AUTH " + std::string(AuthMechanismName(FMethod)) +
                             " cannot be answered: " + e.what());
      }
    case TPhase::Acknowledged:
      // The server's reason for refusing the token is named with the refusal.
      return Done(code == kAccepted ? 0 : code, {},
                  code == kAccepted
                      ? std::string()
                      : std::string(line) + " (server status: " + FServerStatus + ")");
    case TPhase::Finished: return Done(FLastCode);
    case TPhase::Idle: break;
  }
  return Done(500, std::string(kSmtpAuthErrNoType));
}

TSmtpAuthAction TSmtpAuthSession::Continue(int code, std::string_view line) {
  if (code == FExpected) {
    if (code == kAccepted) return Done(0);
    TSmtpAuthAnswer answer = FExchange->Answers[FSent](Credentials(), line);
    if (!answer.Failure.empty()) return Done(500, std::move(answer.Failure));
    ++FSent;
    return Send(std::move(answer.Line), true, ExpectedAfter(FSent), TPhase::Running);
  }
  if (code == kContinue && FExchange->RefusalAck != nullptr) {
    FServerStatus = PrintableText(AuthBase64Decode(line.size() > 4 ? line.substr(4) : ""));
    return Send(FExchange->RefusalAck, false, kAccepted, TPhase::Acknowledged);
  }
  // A refused credential ends the request: falling back would only retry the same secret.
  if (FSent > 0 || !FAuto) return Done(code);
  if (code != kUnsupported) return Done(code, {}, std::string(kSmtpAuthErrUndetermined));
  const TSmtpAuthType next = AuthFallback(FMethod);
  if (next == smtpAuthNone) return Done(code);
  FMethod = next;
  return BeginMechanism();
}

}  // namespace qor
