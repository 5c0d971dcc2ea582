#pragma once
// Windows code pages: the system ANSI code page, which code pages exist, the length of a
// character in a multibyte code page, and conversion to and from UTF-16. The pages every default
// run uses (1252, ISO-8859-1, UTF-8, UTF-16) convert through built-in tables (CodePageTables.h);
// the others through glibc iconv, opened on their first use.
//
// A code page number is known when it has an iconv name in our table (IconvNameOfCodePage);
// it is available when it is built in or iconv can open conversions both ways between it and
// UTF-16.
#include <cstddef>
#include <string>
#include <string_view>

namespace qor {

// The Unicode code pages, by their Windows numbers.
constexpr int kCodePageUtf7 = 65000;
constexpr int kCodePageUtf8 = 65001;

// The system ANSI code page: windows-1252 on every platform we build for.
int GetACP();

// iconv name of a code page, or nullptr when the code page has none.
const char* IconvNameOfCodePage(int codePage);

// True when iconv converts between the code page and UTF-16 in both directions (cached).
bool IsValidCodePage(int codePage);

// Length in bytes (1 or more, never past the end of text) of the character that begins at the
// 0-based byte index pos. Lead-byte code pages (UTF-8, UTF-16/32, the Japanese, Chinese and
// Korean double-byte and EUC pages, GB18030) give the real length; single-byte and stateful
// (ISO-2022, UTF-7) code pages give 1, as their characters cannot be told apart byte by byte.
// pos at or past the end gives 1.
std::size_t CharLengthAt(int codePage, std::string_view text, std::size_t pos);

// Decodes text into UTF-16. A byte that does not start a valid character becomes U+FFFD and
// decoding goes on with the next byte. Returns false (out empty) when the code page is not
// available.
bool MultiByteToWide(int codePage, std::string_view text, std::u16string& out);

// Encodes UTF-16 into the code page. A character the code page lacks, or a lone surrogate,
// becomes "?"; for stateful code pages the text ends in the initial shift state. Returns false
// (out empty) when the code page is not available.
bool WideToMultiByte(int codePage, std::u16string_view text, std::string& out);

// Converts text between two code pages through UTF-16 with the substitutions above. Texts of up
// to 2048 bytes are decoded into a fixed buffer without allocating. Returns false (out empty)
// when either code page is not available or the text decodes to nothing.
bool ConvertBetweenCodePages(int fromCodePage, int toCodePage, std::string_view text,
                             std::string& out);

// Test hook: false sends the built-in pages through iconv too, so tests can compare the two.
void UseBuiltinCodePages(bool use);

}  // namespace qor
