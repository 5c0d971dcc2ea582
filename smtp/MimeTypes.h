#pragma once
// Enumerations shared by the message composers and the MIME encoders. The ordinals are stored
// in property values and must not change.
#include <cstdint>

namespace qor {

// Body kind of a message.
enum TSmtpContentType : std::uint8_t { smtpHtml = 0, smtpPlainText = 1 };

// Transfer encoding of a body text, requested by the caller or chosen by TSmtpMessageText.
enum TSmtpDefaultEncoding : std::uint8_t {
  smtpEnc7bit = 0,
  smtpEnc8bit = 1,
  smtpEncQuotedPrintable = 2,
  smtpEncBase64 = 3
};

// Transfer encoding of an attached file.
enum TSmtpEncoding : std::uint8_t { smtpEncodeNone = 0, smtpEncodeBase64 = 1, smtpEncodeQP = 2 };

}  // namespace qor
