#include "smtp/CustomSslSmtpCli.h"

namespace qor {

void TCustomSslSmtpCli::RefuseRequest(TSmtpRequest RqType, const std::string& Why) {
  if (!FHighLevelFlag) FRequestType = RqType;
  FRequestDone = false;
  FStatusCode = smtpErrClientFailure;
  FLastResponse = "500 " + Why;
  SetErrorMessage(FLastResponse);
  FinishRequest(smtpErrClientFailure);
}

void TCustomSslSmtpCli::Connect() {
  // Never fall back to plain text when TLS was asked for.
  if (SslType == smtpTlsImplicit) {
    CheckReady(false);
    RefuseRequest(smtpConnect, "TLS is not available");
    return;
  }
  TSyncSmtpCli::Connect();
}

void TCustomSslSmtpCli::StartTls() {
  CheckReady();
  RefuseRequest(smtpStartTls, "TLS is not available");
}

}  // namespace qor
