// The high-level requests Open and Mail: several single requests run one after the other by the
// step runner and reported as one request.
#include "smtp/CustomSmtpClient.h"

namespace qor {

void TCustomSmtpClient::Open() {
  StartHighLevel(smtpOpen, AuthType == smtpAuthNone
                               ? StepBit(stepConnect) | StepBit(stepHelo)
                               : StepBit(stepConnect) | StepBit(stepEhlo) | StepBit(stepAuth));
}

void TCustomSmtpClient::Mail() {
  StartHighLevel(smtpMail, StepBit(stepMailFrom) | StepBit(stepRcptTo) | StepBit(stepData));
}

void TCustomSmtpClient::StartHighLevel(TSmtpRequest rqType, std::uint16_t steps) {
  if (FConnected && (steps & StepBit(stepConnect)))
    throw SmtpException("SMTP component already connected");
  CheckReady(false);
  FRequestType = rqType;
  FRequestResult = 0;
  FStepSet = steps;
  FHighLevelStep = stepNone;
  FHighLevelError = 0;
  FHighLevelFlag = true;
  FLastResponse.clear();
  FErrorMessage.clear();
  NextHighLevelStep(0);
}

void TCustomSmtpClient::NextHighLevelStep(int code) {
  if (FState == smtpAbort) {
    FStepSet = 0;
    code = FHighLevelError = FRequestResult = kSmtpErrAborted;
    FErrorMessage = "426 Operation aborted.";
  }
  FDoneAsync = [this](int c) { NextHighLevelStep(c); };
  // The code the step ended with, not only its reply: a dropped connection fails the step too.
  if (code != 0) {
    // An old server is greeted with HELO instead, and the request goes no further; not when
    // TLS was to follow, which HELO would silently drop.
    if (FHighLevelStep == stepEhlo && !(FStepSet & StepBit(stepStartTls))) {
      FStepSet = StepBit(stepHelo);
    } else {
      FHighLevelError = code;
      FStepSet =
          (FStepSet & StepBit(stepQuit)) && FHighLevelStep != stepQuit ? StepBit(stepQuit) : 0;
    }
    FRequestResult = 0;
  }
  // The order in which pending steps are taken.
  static constexpr TSmtpStep kStepOrder[] = {
      stepConnect,  stepHelo,   stepEhlo, stepStartTls, stepAuth,        stepVrfy,
      stepMailFrom, stepRcptTo, stepData, stepQuit,     stepCalcMsgSize, stepMailFromSIZE};
  for (TSmtpStep step : kStepOrder) {
    if (!(FStepSet & StepBit(step))) continue;
    FStepSet &= static_cast<std::uint16_t>(~StepBit(step));
    FHighLevelStep = step;
    try {
      StartHighLevelStep(step);
    } catch (const std::exception& e) {
      FHighLevelError = FRequestResult = kSmtpErrClientFailure;
      FErrorMessage = std::string("500 Internal client error ") + ExceptionClassName(e) + ": \"" +
                      e.what() + "\"";
      break;
    }
    return;  // the step's end comes back here
  }
  FStepSet = 0;
  FDoneAsync = nullptr;
  FRequestDone = false;
  FinishRequest(FHighLevelError);
}

void TCustomSmtpClient::StartHighLevelStep(TSmtpStep step) {
  switch (step) {
    case stepConnect: Connect(); break;
    case stepHelo: Helo(); break;
    case stepEhlo: Ehlo(); break;
    case stepAuth: Auth(); break;
    case stepVrfy: Vrfy(); break;
    case stepMailFrom: MailFrom(); break;
    case stepRcptTo: RcptTo(); break;
    case stepData: Data(); break;
    case stepQuit: Quit(); break;
    case stepRset: Rset(); break;
    case stepCalcMsgSize: CalcMsgSize(); break;
    case stepMailFromSIZE: MailFromSIZE(); break;
    default: throw SmtpException("Step not supported by this client");
  }
}

}  // namespace qor
