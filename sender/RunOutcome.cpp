#include "sender/RunOutcome.h"

#include "platform/SocketErrors.h"

namespace qor {

TRunOutcome OutcomeOfFailedRequest(TSmtpRequest rqType, std::uint16_t errorCode,
                                   bool attachmentFailed) {
  if (attachmentFailed) return roIoError;
  if (errorCode >= WSAHOST_NOT_FOUND && errorCode <= WSANO_DATA) return roNoHost;
  if (errorCode == kSmtpErrLineTooLong) return roProtocol;
  if (errorCode >= 10000 && errorCode < 12000) return roUnavailable;  // the other socket errors
  if (errorCode >= 500 && errorCode < 600 && rqType == smtpAuth) return roNoPermission;
  if (errorCode >= 400 && errorCode < 500) return roTempFailure;
  return roProtocol;
}

}  // namespace qor
