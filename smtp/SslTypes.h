#pragma once
#include <cstdint>

namespace qor {

// TLS mode of an SMTP client; the ordinal is stored in the configuration file.
enum TSmtpSslType : std::uint8_t { smtpTlsNone = 0, smtpTlsImplicit = 1, smtpTlsExplicit = 2 };

}  // namespace qor
