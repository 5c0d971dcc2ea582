#pragma once
// The outcome of a run as a sysexits number, told by the exit status only with "/EXITCODE":
// callers that rely on the usual status 0 keep it.
#include <cstdint>

#include "smtp/SmtpTypes.h"

namespace qor {

enum TRunOutcome : int {
  roSent = 0,           // sent, or the "/SAVE" file written
  roUsage = 64,         // a switch's value cannot be used
  roDataError = 65,     // "/STRICT": the run drew warnings
  roNoInput = 66,       // command file missing or unreadable
  roNoHost = 68,        // host not found
  roUnavailable = 69,   // connection refused, dropped or timed out
  roIoError = 74,       // a local file could not be read or written
  roTempFailure = 75,   // any other 4xx reply
  roProtocol = 76,      // any other 5xx reply, or a protocol error
  roNoPermission = 77,  // authentication refused
  roConfig = 78,        // configuration unusable
  // The message went out whole and no reply to its end came: the server may have it, so it must
  // not be sent again automatically. No sysexits number means that.
  roUncertain = 79,
};

// The outcome of a request that ended with errorCode (not 0). attachmentFailed: the client
// could not read an attachment or image during DATA.
TRunOutcome OutcomeOfFailedRequest(TSmtpRequest rqType, std::uint16_t errorCode,
                                   bool attachmentFailed);

}  // namespace qor
