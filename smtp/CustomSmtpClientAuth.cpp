// The AUTH request: the engine forwards each final reply to the socket-free auth session and
// sends what it answers.
#include "smtp/CustomSmtpClient.h"

namespace qor {

void TCustomSmtpClient::Auth() {
  CheckReady();
  TSmtpAuthParams p;
  p.AuthType = AuthType;
  p.EsmtpSupported = FEsmtpSupported;
  p.Capabilities = FAuthTypesSupported.Lines;
  p.Username = Username;
  p.Password = Password;
  p.AuthzId = FromName;
  // When nothing is sent the request still ends through OnRequestDone.
  BeginRequest(smtpAuth, stepAuth);
  ApplyAuth(FAuthSession.Start(p));
}

void TCustomSmtpClient::AuthReply() {
  Expect({FAuthExpected});
  ApplyAuth(FAuthSession.Reply(FStatusCode, FLastResponse));
}

void TCustomSmtpClient::ApplyAuth(TSmtpAuthAction act) {
  if (act.Outcome == TSmtpAuthOutcome::Send) {
    FAuthExpected = act.ExpectedCode;
    SendStep(stepAuth, act.Line, &act.Shown);
    return;
  }
  if (!act.LastResponse.empty()) {
    FailRequest(act.Code, act.LastResponse);  // the client's own finding, such as a bad challenge
    return;
  }
  // The server refused; the session may name the reason better than the reply does.
  if (!act.ErrorMessage.empty()) FErrorMessage = act.ErrorMessage;
  FinishRequest(act.Code);
}

}  // namespace qor
