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

// A piece of a header line that may begin a line of its own: on the line before it, Glue stands
// between them; on a line of its own, the fold's lead.
struct TFoldPiece {
  std::string_view Glue;
  std::string Text;
};

// Fills lines of at most kHeaderFoldMaxCol characters with whole pieces, the first line starting
// with head. A piece that does not fit begins a new line, after lead; one longer than a line
// stands alone on its line.
void AddFolded(TStringList& lines, std::string head, const std::vector<TFoldPiece>& pieces,
               std::string_view lead) {
  std::string line = std::move(head);
  bool first = true;
  for (const TFoldPiece& p : pieces) {
    if (first) {
      line += p.Text;
    } else if (line.size() + p.Glue.size() + p.Text.size() <= kHeaderFoldMaxCol) {
      line.append(p.Glue).append(p.Text);
    } else {
      lines.Add(std::move(line));
      line = std::string(lead) + p.Text;
    }
    first = false;
  }
  lines.Add(std::move(line));
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (const char ch : name)
    if (const auto c = static_cast<unsigned char>(ch); c < 33 || c > 126 || c == ':') return false;
  return true;
}

bool IsBuilderOwnedField(std::string_view name) {
  static constexpr std::string_view kOwned[] = {"From",
                                                "To",
                                                "Cc",
                                                "Bcc",
                                                "Subject",
                                                "Date",
                                                "Message-ID",
                                                "MIME-Version",
                                                "Sender",
                                                "Reply-To",
                                                "X-Mailer",
                                                "Return-Path",
                                                "Disposition-Notification-To",
                                                "X-Priority",
                                                "Priority",
                                                "X-MSMail-Priority"};
  for (std::string_view owned : kOwned)
    if (SameText(name, owned)) return true;
  return StartsText("Content-", name);
}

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
  const int maxCol = 76 - static_cast<int>(name.size());
  std::vector<std::string> entries;  // each with the comma that follows it
  entries.reserve(list.size());
  for (const TParsedAddress& a : list)
    entries.push_back((a.DisplayName.empty()
                           ? a.Address
                           : Phrase(a.DisplayName, maxCol) + " <" + a.Address + ">") +
                      ",");
  while (!entries.empty()) {
    std::string& last = entries.back();
    while (!last.empty() && last.back() == ',') last.pop_back();
    if (!last.empty()) break;
    entries.pop_back();
  }
  std::string joined;
  for (const std::string& e : entries) joined += e;
  const std::string line = Trim(name) + " " + Trim(joined);
  if (!FoldHeaders || (line.size() <= kHeaderFoldMaxCol && line.find('\r') == std::string::npos)) {
    Add(line);
    return;
  }
  // Folded only between mailboxes (after the comma) and between the encoded words of a name: a
  // fold inside a quoted name would turn its blank into the fold's TAB (RFC 5322 3.2.2).
  std::vector<TFoldPiece> pieces;
  for (const std::string& e : entries) {
    std::string_view glue;  // right after the comma
    for (std::size_t start = 0; start != std::string::npos;) {
      const std::size_t cut = e.find(kWrapCrLfTab, start);
      pieces.push_back({glue, e.substr(start, cut == std::string::npos ? cut : cut - start)});
      start = cut == std::string::npos ? cut : cut + kWrapCrLfTab.size();
      glue = " ";  // words of one name
    }
  }
  AddFolded(*this, Trim(name) + " ", pieces, "\t");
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

void TSmtpHeaderLines::AddFieldAsWritten(std::string_view name, std::string_view value) {
  const std::string head = std::string(name);
  if (TextNeedsEncoding(value)) {
    AddHdrLines(head + HdrEncodeInLine(value, kHdrSpecials, EncType, true, kCodePageUtf8,
                                       FoldHeaders, 76 - static_cast<int>(name.size()), "utf-8"));
    return;
  }
  if (!FoldHeaders || head.size() + value.size() <= kHeaderFoldMaxCol) {
    Add(head + std::string(value));
    return;
  }
  // A fold goes in before a blank and keeps it: the caller's value may be a URL or a token list
  // that a changed character would break. Each piece is blanks and the word after them; none
  // goes before the first word, since readers take a blank there as part of the value.
  std::vector<TFoldPiece> pieces;
  std::size_t start = 0;
  const std::size_t end = value.find_last_not_of(" \t");  // blanks at the end stay on their line
  for (std::size_t i = 1; i < end && end != std::string_view::npos; ++i)
    if (IsBlank(value[i]) && !IsBlank(value[i - 1])) {
      pieces.push_back({"", std::string(value.substr(start, i - start))});
      start = i;
    }
  pieces.push_back({"", std::string(value.substr(start))});
  AddFolded(*this, head, pieces, "");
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
