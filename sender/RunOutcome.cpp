/*
 * Turns the error of a failed request into one exit outcome; the first matching test wins, so
 * their order matters.
 */
#include "sender/RunOutcome.h"

#include "platform/SocketErrors.h"

namespace qor {

TRunOutcome OutcomeOfFailedRequest(TSmtpRequest RqType, std::uint16_t ErrorCode,
                                   bool AttachmentFailed) {
  if (AttachmentFailed) return roIoError;
  // Must precede the 10000 to 11999 test, which also covers these host lookup codes.
  if (ErrorCode >= WSAHOST_NOT_FOUND && ErrorCode <= WSANO_DATA) return roNoHost;
  if (ErrorCode == kSmtpErrLineTooLong) return roProtocol;
  if (ErrorCode >= 10000 && ErrorCode < 12000) return roUnavailable;  // the other socket errors
  // A 535 to any other request ends as roProtocol.
  if (ErrorCode >= 500 && ErrorCode < 600 && RqType == smtpAuth) return roNoPermission;
  if (ErrorCode >= 400 && ErrorCode < 500) return roTempFailure;
  return roProtocol;
}

}  // namespace qor
