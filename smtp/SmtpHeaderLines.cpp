/*
 * Turns header values into finished lines of a string list and makes the date, zone and message-id
 * texts that go with them. An address value is cut into entries, parsed, and joined again with
 * each display name quoted or encoded; free text is converted, then encoded or folded as a whole.
 * The encoding settings live in the list object and must be set before a field is added, since
 * lines already added are not redone when a setting changes.
 */
#include "smtp/SmtpHeaderLines.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Strings.h"
#include "smtp/Charset.h"
#include "smtp/EncodedWords.h"
#include "smtp/MimeEncode.h"
#include "smtp/MimeRandom.h"
#include "smtp/MimeWrap.h"
#include "smtp/SmtpAddress.h"

namespace qor {

namespace {

// An entry made only of blanks and separators comes out empty, and AddAddrHdr drops it; this is
// how doubled commas vanish.
void TrimEntryEdges(std::string& e) {
  std::size_t i = 0;
  while (i < e.size() && (e[i] == ' ' || e[i] == '\t')) ++i;
  e.erase(0, i);
  while (!e.empty() && (e.back() == ',' || e.back() == ';')) e.pop_back();
}

// Backslashes and quotes are escaped so that they cannot end the string early: a"b becomes "a\"b".
std::string QuotedString(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') r += '\\';
    r += c;
  }
  return r + "\"";
}

}  // namespace

std::string TSmtpHeaderLines::Converted(std::string_view value) const {
  if (ConvertToCharset && CodePage != SystemCodePage())
    return ConvertCodePage(value, SystemCodePage(), CodePage);
  return std::string(value);
}

bool TSmtpHeaderLines::Stateful() const {
  return ConvertToCharset && IsStatefulCodePage(CodePage);
}

void TSmtpHeaderLines::AddAddrHdr(std::string_view name, std::string_view value) {
  std::vector<TParsedAddress> list;
  std::size_t pos = 0;
  while (pos != kWrapEnd && pos < value.size()) {
    // A column limit of 1 makes the wrapper break at the first separator outside quotes, so each
    // piece holds one entry.
    std::string entry = NextWrappedPiece(
        value, {.BreakChars = kAddressBreakChars, .QuoteChars = kAddressQuoteChars, .MaxCol = 1},
        pos);
    TrimEntryEdges(entry);
    if (!entry.empty()) list.push_back(ParseAddress(entry));
  }
  AddAddrHdr(name, list);
}

void TSmtpHeaderLines::AddAddrHdr(std::string_view name, const std::vector<TParsedAddress>& list) {
  // The field name uses up part of the line: "To: " leaves 72 columns for an encoded phrase.
  const int maxCol = 76 - static_cast<int>(name.size());
  std::string entries;
  for (const TParsedAddress& a : list) {
    if (a.DisplayName.empty()) {
      entries += a.Address + ",";
      continue;
    }
    entries += Phrase(a.DisplayName, maxCol) + " <" + a.Address + ">,";
  }
  while (!entries.empty() && entries.back() == ',') entries.pop_back();
  const std::string line = Trim(name) + " " + Trim(entries);
  if (FoldHeaders && line.size() > 76)
    FoldHdrLine(*this, line, CodePage, MultiByte);
  else
    Add(line);
}

std::string TSmtpHeaderLines::Phrase(std::string_view text, int maxCol) const {
  const std::string conv = Converted(text);
  // UTF-7 is tested by code page because its bytes are all ASCII and would otherwise be sent as
  // plain text.
  if (Allow8bitChars || (!TextNeedsEncoding(conv) && CodePage != kCodePageUtf7))
    return QuotedString(conv);
  if (Stateful()) return HdrEncodeInLineWide(CodePage, CharSet, EncType, maxCol, FoldHeaders, text);
  return HdrEncodeInLine(conv, kPhraseSpecials, EncType, MultiByte, CodePage, FoldHeaders, maxCol,
                         CharSet);
}

void TSmtpHeaderLines::AddHdr(std::string_view name, std::string_view value) {
  const std::string conv = Converted(value);
  const std::string full = std::string(name) + conv;
  // Encoded output may already hold CR LF folds, so it goes through AddHdrLines to keep one list
  // entry per physical line. Plain text is folded by FoldHdrLine instead.
  if (!Allow8bitChars && (TextNeedsEncoding(conv) || CodePage == kCodePageUtf7)) {
    const int maxCol = 76 - static_cast<int>(name.size());
    if (Stateful())
      AddHdrLines(std::string(name) +
                  HdrEncodeInLineWide(CodePage, CharSet, EncType, maxCol, FoldHeaders, value));
    else
      AddHdrLines(std::string(name) + HdrEncodeInLine(conv, kHdrSpecials, EncType, MultiByte,
                                                      CodePage, FoldHeaders, maxCol, CharSet));
    return;
  }
  if (FoldHeaders)
    FoldHdrLine(*this, full, CodePage, MultiByte);
  else
    Add(full);
}

// A CR ends a line with or without an LF after it, while a lone LF does not. "A", CR LF, " B", CR
// LF gives the two entries "A" and " B".
void TSmtpHeaderLines::AddHdrLines(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    Add(std::string(text.substr(start, i - start)));
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) Add(std::string(text.substr(start)));
}

// The sign is the reverse of the bias, because the bias is added to local time to reach UTC: -330
// gives +0530. The remainder by 100 keeps the hours to two digits, so the text fits the buffer.
std::string TimeZoneText(int bias) {
  char b[8];
  const int a = std::abs(bias);
  std::snprintf(b, sizeof b, "%c%02d%02d", bias > 0 ? '-' : '+', (a / 60) % 100, a % 60);
  return b;
}

std::string SmtpDateText() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const TDateTime d = Now();
  char b[64];
  // The remainders keep both table indexes in range for non-negative input; month 1 gives (1 + 11)
  // % 12 = 0, which is Jan.
  std::snprintf(b, sizeof b, "%s, %d %s %04d %02d:%02d:%02d %s", kDays[d.DayOfWeek % 7], d.Day,
                kMonths[(d.Month + 11) % 12], d.Year, d.Hour, d.Minute, d.Second,
                TimeZoneText(TimeZoneBias()).c_str());
  return b;
}

std::string SmtpMessageIdValue(const std::string& hostName) {
  const TDateTime d = Now();
  // Local time plus the bias is UTC; timegm normalises any carry into the next day or month.
  std::tm tm{};
  tm.tm_year = d.Year - 1900;
  tm.tm_mon = d.Month - 1;
  tm.tm_mday = d.Day;
  tm.tm_hour = d.Hour;
  // The minutes may leave 0 to 59 here: 14:30 with a bias of -60 gives -30 minutes, which timegm
  // turns into 13:30.
  tm.tm_min = d.Minute + TimeZoneBias();
  tm.tm_sec = d.Second;
  std::time_t t = timegm(&tm);
  std::tm u{};
  gmtime_r(&t, &u);
  char b[64];
  // The milliseconds come from d, because time_t holds whole seconds only.
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d%03d.", u.tm_year + 1900, u.tm_mon + 1,
                u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, d.MilliSecond);
  std::string v = b;
  for (int i = 0; i < 4; ++i) {
    std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(RandomBelow(65535)));
    v += b;
  }
  return v + "@" + hostName;
}

}  // namespace qor
