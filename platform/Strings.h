#pragma once
// ASCII-only text helpers: the product's texts are single-byte code-page strings, so case
// mapping and trimming must never depend on the C locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

// Inline: the command reader and the template engine call these for every character.
inline char UpCase(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}
inline char LoCase(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // case-insensitive (ASCII) equality
bool HasHighByte(std::string_view s);                   // a byte from 0x80: not ASCII

// Trimming drops leading/trailing characters with codes 0 to 32.
std::string Trim(std::string_view s);
std::string_view TrimView(std::string_view s);  // the same, without a copy
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Whole text as a decimal integer (optional sign, no blanks); def when it is not one or overflows.
long long StrToInt64Def(std::string_view s, long long def);
int StrToIntDef(std::string_view s, int def);
bool TryStrToInt(std::string_view s, int& value);
std::string IntToStr(long long v);

bool StartsText(std::string_view prefix, std::string_view s);  // case-insensitive
bool EndsText(std::string_view suffix, std::string_view s);    // case-insensitive
// 0-based position of needle in s from pos, or npos; case-insensitive (ASCII).
std::size_t PosText(std::string_view needle, std::string_view s, std::size_t pos = 0);

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace qor
