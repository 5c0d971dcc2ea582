#pragma once
// Types shared by the SMTP client classes and their owners. The ordinals are stored and
// printed (the request ordinal is the "Step" of the process log): never reorder.
#include <cstdint>

#include "platform/Exception.h"

namespace qor {

enum TSmtpRequest : std::uint8_t {
  smtpConnect = 0,
  smtpHelo = 1,
  smtpMailFrom = 2,
  smtpVrfy = 3,
  smtpRcptTo = 4,
  smtpData = 5,
  smtpQuit = 6,
  smtpRset = 7,
  smtpOpen = 8,
  smtpMail = 9,
  smtpEhlo = 10,
  smtpAuth = 11,
  smtpStartTls = 12,
  smtpCalcMsgSize = 13,
  smtpMailFromSIZE = 14,
  smtpToFile = 15,
  smtpCustom = 16,
};

enum TSmtpState : std::uint8_t {
  smtpReady = 0,
  smtpDnsLookup = 1,
  smtpConnecting = 2,
  smtpConnected = 3,
  smtpInternalReady = 4,
  smtpWaitingBanner = 5,
  smtpWaitingResponse = 6,
  smtpAbort = 7,
  smtpInternalBusy = 8,
};

enum TSmtpSendMode : std::uint8_t { smtpToSocket = 0, smtpToStream = 1, smtpCopyToStream = 2 };

enum TSmtpRcptToErrorAction : std::uint8_t { srteAbort = 0, srteRetry = 1, srteIgnore = 2 };

enum TSmtpProxyType : std::uint8_t {
  smtpNoProxy = 0,
  smtpSocks4 = 1,
  smtpSocks4A = 2,
  smtpSocks5 = 3,
  smtpHttpProxy = 4,
};

// Raised only by a request that cannot start; its message is one of the fixed English texts.
QOR_EXCEPTION(SmtpException, Exception);

// Request-done codes the engine produces itself, besides server reply codes and socket errors.
constexpr std::uint16_t kSmtpErrClientFailure = 500;  // a failure the client detected
constexpr std::uint16_t kSmtpErrAborted = 426;        // a high-level or output request aborted
constexpr std::uint16_t kSmtpErrConnectionClosed = 10004;
constexpr std::uint16_t kSmtpErrTimedOut = 10060;
constexpr std::uint16_t kSmtpErrLineTooLong = 10040;
constexpr std::uint16_t kSmtpErrProtocol = 20600;  // a reply line without a number

}  // namespace qor
