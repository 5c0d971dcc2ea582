#pragma once
// A client that composes a message without a server, exactly as the line pump would take it:
// process-header hook (inside the header build), header-line hook, then the get-data hook until
// the body says it is complete. It starts with the program's main client settings.
#include <algorithm>
#include <string>
#include <vector>

#include "smtp/HtmlSmtpCli.h"

namespace qor::test {

// Splits a hook's buffer, which may hold several physical lines, into lines.
inline void AppendLines(std::vector<std::string>& out, const std::string& buf) {
  std::size_t start = 0;
  for (std::size_t p; (p = buf.find("\r\n", start)) != std::string::npos; start = p + 2)
    out.push_back(buf.substr(start, p - start));
  out.push_back(buf.substr(start));
}

template <class Client>
class TComposerOf : public Client {
 public:
  TComposerOf() {
    this->SetCharSet("iso-8859-1");
    this->ConvertToCharset = true;
    this->DefaultEncoding = smtpEnc8bit;
    this->Allow8bitChars = true;
    this->FoldHeaders = true;
  }

  std::vector<std::string> Header() {
    this->PrepareMessage();
    this->BuildHeaderLines();
    std::vector<std::string> out;
    for (const std::string& l : this->HdrLines()) {
      char buf[TCustomSmtpClient::kDataBufSize];
      this->PutLine(l, buf, TCustomSmtpClient::kDataBufSize - 1);
      this->TriggerHeaderLine(buf, TCustomSmtpClient::kDataBufSize);
      AppendLines(out, buf);
    }
    return out;
  }

  // Header, then every body line.
  std::vector<std::string> Message() {
    std::vector<std::string> out = Header();
    bool more = true;
    for (int n = 1; more && n < 100000; ++n) {
      char buf[TCustomSmtpClient::kDataBufSize] = {};
      this->TriggerGetData(n, buf, TCustomSmtpClient::kDataMaxLen, more);
      if (more) AppendLines(out, buf);
    }
    return out;
  }

  // The message without Date and Message-ID, so two runs compare equal.
  std::vector<std::string> StableMessage() {
    std::vector<std::string> m = Message();
    std::erase_if(m, [](const std::string& l) {
      return l.rfind("Date:", 0) == 0 || l.rfind("Message-ID:", 0) == 0;
    });
    return m;
  }

  // The body alone: what follows the header's empty line.
  std::vector<std::string> Body() {
    std::vector<std::string> m = Message();
    auto sep = std::find(m.begin(), m.end(), "");
    return {sep == m.end() ? sep : sep + 1, m.end()};
  }
};
using TComposer = TComposerOf<TSmtpCli>;
using THtmlComposer = TComposerOf<THtmlSmtpCli>;

}  // namespace qor::test
