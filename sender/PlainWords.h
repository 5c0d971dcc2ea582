#pragma once
// The likely fix for the common mistakes, in words a newcomer can act on: the failing step, the
// cause in Linux words and what to change. Said after the lines that tell the failure in codes,
// which stay as they are for the callers that read them.
#include <string>

#include "common/MailSettings.h"
#include "smtp/SmtpTypes.h"

namespace qor {

struct TFailure {
  TSmtpRequest Step = smtpConnect;
  int Code = 0;
  std::string Reason;  // the client's or the server's text of the failure
};

// Empty when the failure is none of the common mistakes.
std::string PlainWords(const TFailure& f, const MailSettings& s);

}  // namespace qor
