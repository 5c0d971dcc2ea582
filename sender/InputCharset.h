#pragma once
// How a command file or template is read: windows-1252 as the Windows callers write it, or UTF-8
// as every Linux editor does.
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/StringList.h"

namespace qor {

constexpr int kInput1252 = 1252;

// The InputCharset setting: "auto", "windows-1252" or "utf-8" (any case; anything else reads as
// auto).
enum TInputCharset { icAuto, icWindows1252, icUtf8 };
TInputCharset InputCharsetFromSetting(const std::string& value);

// The code page lines are written in, and lines made ready to read in it. A UTF-8 byte-order
// mark is removed in every case. Auto: a mark, or valid UTF-8 with at least one multi-byte
// character, gives kCodePageUtf8; other text with bytes above 127 kInput1252; pure ASCII 0 (either
// reading gives the same text). Forced UTF-8: kCodePageUtf8, and a byte that starts no valid
// character becomes U+FFFD, so the message never carries broken UTF-8.
int DetectInputCodePage(TTextLines& lines, TInputCharset setting);

// True when text is valid UTF-8 (overlong forms and surrogates are not).
bool IsValidUtf8(std::string_view text);

// Text of an HTML page in codePage, put into toCodePage; a character toCodePage lacks becomes a
// numeric character reference, so the page shows it all the same.
std::string ConvertHtmlText(std::string_view text, int fromCodePage, int toCodePage);

}  // namespace qor
