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

void TCustomSmtpClient::ApplyAuth(TSmtpAuthAction act) {
  if (act.Outcome == TSmtpAuthOutcome::Send) {
    ExecAsync(
        smtpAuth, act.Line, {act.ExpectedCode},
        [this] { ApplyAuth(FAuthSession.Reply(FStatusCode, FLastResponse)); }, &act.Shown);
    return;
  }
  if (!act.LastResponse.empty()) {
    FLastResponse = act.LastResponse;
    SetErrorMessage(act.LastResponse);
  }
  if (!act.ErrorMessage.empty()) FErrorMessage = act.ErrorMessage;
  FinishRequest(act.Code);
}

}  // namespace qor
