#include "smtp/SmtpCapabilities.h"

#include "platform/Strings.h"

namespace qor {

void TSmtpCapabilities::Parse(const TSmtpReply& reply) {
  for (const std::string& line : reply.Lines) ParseLine(line);
}

// The "AUTH=" form is what older servers announce (RFC 4954 4). "250-STARTTLS" and
// "250 STARTTLS" count; a keyword with parameters does not (RFC 3207 4 defines none).
void TSmtpCapabilities::ParseLine(const std::string& line) {
  std::string t = UpperCase(Trim(line));
  if (t.size() > 4 && t.compare(4, 12, "STARTTLS") == 0) StartTls = true;
  if (t.size() == 7 && t.compare(4, 3, "DSN") == 0) Dsn = true;
  if (t.size() == 12 && t.compare(4, 8, "SMTPUTF8") == 0) SmtpUtf8 = true;
  if (t.size() >= 10) {
    t.erase(0, 4);
    if (t.compare(0, 5, "AUTH ") == 0 || t.compare(0, 5, "AUTH=") == 0) {
      std::string list = t.substr(5);
      for (char& c : list)
        if (c == '=') c = ' ';
      std::size_t i = 0;
      while (i < list.size()) {
        std::size_t sp = list.find(' ', i);
        std::string tok = Trim(list.substr(i, sp == std::string::npos ? sp : sp - i));
        if (!tok.empty() && Auth.IndexOf(tok) < 0) Auth.Add(tok);
        if (sp == std::string::npos) break;
        i = sp + 1;
      }
    }
  }
  if (!Size) {
    Size = line.find("SIZE") == 4;
    if (Size && line.size() > 9) MaxSize = StrToInt64Def(TrimLeft(line.substr(8, 1000)), 0);
  }
}

}  // namespace qor
