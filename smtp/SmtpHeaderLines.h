#pragma once
// The header block of a message: its lines plus the encoding settings needed to add more.
// The client rebuilds it at every DATA request; the process-header hook and OnProcessHeader may
// edit it through the ordinary list operations.
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"
#include "smtp/SmtpAddress.h"

namespace qor {

// A header line the caller adds of its own: a field name and its value.
struct THeaderField {
  std::string Name;
  std::string Value;
};

// Whether name is an RFC 5322 field name: one or more printable ASCII characters (33 to 126)
// other than ":".
bool IsFieldName(std::string_view name);
// Whether the header builder writes a field of that name itself (any letter case), or owns it
// as Bcc and the Content-* fields: a second one from a caller would contradict it.
bool IsBuilderOwnedField(std::string_view name);

class TSmtpHeaderLines : public TStringList {
 public:
  // Settings copied from the client at the start of every build.
  bool Allow8bitChars = false;
  char EncType = 'Q';  // encoded-word type: 'B' or 'Q'
  std::string CharSet;
  int CodePage = 0;
  bool MultiByte = false;
  bool FoldHeaders = false;
  bool ConvertToCharset = false;

  // Adds an address-list field. name holds the colon and the space ("To: "). Entries are cut at
  // "," and ";" outside quotes; each is written as its bare address or "Name" <address>.
  void AddAddrHdr(std::string_view name, std::string_view value);
  // The same field from mailboxes parsed already.
  void AddAddrHdr(std::string_view name, const std::vector<TParsedAddress>& list);
  // Adds a free-text field (Subject, X-Mailer).
  void AddHdr(std::string_view name, std::string_view value);
  // Adds a field whose value (UTF-8, no CR, LF or NUL) is written as the caller gave it: text
  // that is not ASCII becomes UTF-8 encoded words, as the subject does; with FoldHeaders other
  // text is folded only before blanks it holds, so unfolding gives the value back exactly.
  void AddFieldAsWritten(std::string_view name, std::string_view value);
  // Adds a text holding CR LF as several lines; a final CR LF adds no empty line.
  void AddHdrLines(std::string_view text);
  // A phrase (a display name) as the list's settings write it: converted when ConvertToCharset
  // asks for it, then a quoted string, or RFC 2047 encoded words (phrase-safe "Q" or "B", each
  // character whole in one word, folded to maxCol with FoldHeaders) when 8-bit text is not
  // allowed and the phrase is not ASCII.
  std::string Phrase(std::string_view text, int maxCol) const;

 private:
  // value converted from the system ANSI code page when ConvertToCharset asks for it.
  std::string Converted(std::string_view value) const;
  bool Stateful() const;
};

// "Tue, 5 Mar 2019 14:30:07 +0100": RFC 5322 date of the current local time.
std::string SmtpDateText();
// "20190305133007123.0A1B2C3D4E5F6A7B@host": UTC time with ms, four random 16-bit values in hex,
// and the local host name.
std::string SmtpMessageIdValue(const std::string& hostName);
// "+0100" / "-0500" from a time-zone bias in minutes (UTC = local + bias).
std::string TimeZoneText(int bias);

}  // namespace qor
