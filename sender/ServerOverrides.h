#pragma once
// A message's own server settings (the command file's CFGEMAIL) laid over the configuration.
// The configured secret (Password, PasswordCommand's output) was given for the configured
// server with the configured TLS: it never goes to another host or port, and no override may
// lower TLS while it would travel.
#include <string>
#include <vector>

#include "common/MailSettings.h"

namespace qor {

struct TServerOverrides {
  std::string Host, Port, AuthUser, AuthPass;  // empty: as configured
  int AuthType = -1;                           // TSmtpAuthType ordinal, -1: as configured
  bool UseSsl = false;                         // with SslType only
  int SslType = -1;                            // TSmtpSslType ordinal, -1: as configured
};

struct TOverrideResult {
  // Refused: the configured secret would travel without the configured TLS; nothing is changed.
  bool Refused = false;
  // The configured secret stays behind: the message goes to another server, which sees only an
  // AUTHPASS of its own (WithheldFrom names it).
  bool Withheld = false;
  std::string WithheldFrom;
  bool Authenticates = false;        // the message logs in
  std::vector<std::string> Changes;  // one process-log line per changed setting
};

// TYPESSL=IMPLICIT or EXPLICIT turns TLS on in that mode even without USESSL=Y: a message asked
// to travel encrypted never travels in the clear.
TOverrideResult ApplyServerOverrides(MailSettings& settings, const TServerOverrides& o);

}  // namespace qor
