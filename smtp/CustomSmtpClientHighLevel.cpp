// The high-level requests Open and Mail: several single requests run one after the other by the
// step runner and reported as one request.
#include "smtp/CustomSmtpClient.h"

namespace qor {

void TCustomSmtpClient::Open() {
  StartHighLevel(smtpOpen, AuthType == smtpAuthNone
                               ? StepBit(TSmtpStep::Connect) | StepBit(TSmtpStep::Helo)
                               : StepBit(TSmtpStep::Connect) | StepBit(TSmtpStep::Ehlo) |
                                     StepBit(TSmtpStep::Auth));
}

void TCustomSmtpClient::Mail() {
  StartHighLevel(smtpMail, StepBit(TSmtpStep::MailFrom) | StepBit(TSmtpStep::RcptTo) |
                               StepBit(TSmtpStep::Data));
}

void TCustomSmtpClient::StartHighLevel(TSmtpRequest rqType, std::uint16_t steps) {
  if (FConnected && (steps & StepBit(TSmtpStep::Connect)))
    throw SmtpException("SMTP component already connected");
  CheckReady(false);
  FRequestType = rqType;
  FStepSet = steps;
  FHighLevelStep = TSmtpStep::None;
  FHighLevelError = 0;
  FHighLevel = true;
  ++FHighLevelRun;
  FLastResponse.clear();
  FErrorMessage.clear();
  NextHighLevelStep(0);
}

void TCustomSmtpClient::NextHighLevelStep(int code) {
  // The code the step ended with, not only its reply: a dropped connection fails the step too.
  if (code != 0) {
    // An old server is greeted with HELO instead, and the request goes no further; not when
    // TLS was to follow, which HELO would silently drop.
    if (FHighLevelStep == TSmtpStep::Ehlo && !(FStepSet & StepBit(TSmtpStep::StartTls))) {
      FStepSet = StepBit(TSmtpStep::Helo);
    } else {
      FHighLevelError = code;
      const bool quit = (FStepSet & StepBit(TSmtpStep::Quit)) && FHighLevelStep != TSmtpStep::Quit;
      FStepSet = quit ? StepBit(TSmtpStep::Quit) : 0;
    }
  }
  // The order in which pending steps are taken.
  static constexpr TSmtpStep kStepOrder[] = {
      TSmtpStep::Connect, TSmtpStep::Helo, TSmtpStep::Ehlo,        TSmtpStep::StartTls,
      TSmtpStep::Auth,    TSmtpStep::Vrfy, TSmtpStep::MailFrom,    TSmtpStep::RcptTo,
      TSmtpStep::Data,    TSmtpStep::Quit, TSmtpStep::CalcMsgSize, TSmtpStep::MailFromSIZE};
  for (TSmtpStep step : kStepOrder) {
    if (!(FStepSet & StepBit(step))) continue;
    FStepSet &= static_cast<std::uint16_t>(~StepBit(step));
    FHighLevelStep = step;
    FStartingStep = true;
    try {
      StartHighLevelStep(step);
      FStartingStep = false;
      return;  // the step's end comes back here
    } catch (const std::exception& e) {
      FStartingStep = false;
      FHighLevelError = kSmtpErrClientFailure;
      FErrorMessage = std::string("500 Internal client error ") + ExceptionClassName(e) + ": \"" +
                      e.what() + "\"";
      break;
    }
  }
  EndHighLevel(FHighLevelError);
}

void TCustomSmtpClient::EndHighLevel(int code) {
  FStepSet = 0;
  FHighLevelStep = TSmtpStep::None;
  FHighLevel = false;
  StopWait();
  SetStep(stepIdle);
  FRequestResult = static_cast<std::uint16_t>(code);
  PostMessage(FMsgRequestDone, static_cast<std::uint16_t>(code));
}

void TCustomSmtpClient::StartHighLevelStep(TSmtpStep step) {
  switch (step) {
    case TSmtpStep::Connect: Connect(); break;
    case TSmtpStep::Helo: Helo(); break;
    case TSmtpStep::Ehlo: Ehlo(); break;
    case TSmtpStep::Auth: Auth(); break;
    case TSmtpStep::Vrfy: Vrfy(); break;
    case TSmtpStep::MailFrom: MailFrom(); break;
    case TSmtpStep::RcptTo: RcptTo(); break;
    case TSmtpStep::Data: Data(); break;
    case TSmtpStep::Quit: Quit(); break;
    case TSmtpStep::Rset: Rset(); break;
    case TSmtpStep::CalcMsgSize: CalcMsgSize(); break;
    case TSmtpStep::MailFromSIZE: MailFromSIZE(); break;
    default: throw SmtpException("Step not supported by this client");
  }
}

}  // namespace qor
