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
  TSmtpAuthAction act = FAuthSession.Start(p);
  if (act.Outcome == TSmtpAuthOutcome::Done) {
    // Nothing was sent: the request still ends through OnRequestDone.
    if (!FHighLevelFlag) FRequestType = smtpAuth;
    FRequestDone = false;
  }
  FCurrentStep = smtpAuth;
  ApplyAuth(std::move(act));
}

void TCustomSmtpClient::ApplyAuth(TSmtpAuthAction Act) {
  if (Act.Outcome == TSmtpAuthOutcome::Send) {
    ExecAsync(
        smtpAuth, Act.Line, {Act.ExpectedCode},
        [this] { ApplyAuth(FAuthSession.Reply(FStatusCode, FLastResponse)); }, &Act.Shown);
    return;
  }
  if (!Act.LastResponse.empty()) {
    FLastResponse = Act.LastResponse;
    SetErrorMessage(Act.LastResponse);
  }
  if (!Act.ErrorMessage.empty()) FErrorMessage = Act.ErrorMessage;
  FinishRequest(Act.Code);
}

}  // namespace qor
