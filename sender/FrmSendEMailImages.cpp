// The inline-image rewrite: every template line's first IMG tag whose source names a local file
// gets that file listed in the client's EmailImages and its SRC pointed at "cid:IMAGE<n>".
#include "platform/Files.h"
#include "platform/Strings.h"
#include "sender/FrmSendEMail.h"

namespace qor {

namespace {

// The text after the last "/" or ":" (a drive letter's colon still ends a prefix).
std::string FileNamePart(const std::string& s) {
  const std::size_t p = s.find_last_of("/:");
  return p == std::string::npos ? s : s.substr(p + 1);
}

// The file a source names, or empty. Each place is tried first with the source as the template
// wrote it, since file names distinguish case here, then upper-cased as the tag holds it.
std::string FindImageFile(const std::string& baseDir, const std::string& written,
                          const std::string& upper) {
  if (LowerCase(upper.substr(0, 4)) == "http") return {};
  for (const std::string& s : {written, upper})
    if (!s.empty() && FileExists(s)) return s;
  for (const std::string& s : {written, upper})
    if (FileExists(baseDir + "/" + s)) return baseDir + "/" + s;
  for (const std::string& s : {written, upper}) {
    const std::string name = FileNamePart(s);
    if (!name.empty() && FileExists(name)) return name;
  }
  return {};
}

}  // namespace

void TfrmSendEMail::EmbedImages() {
  const std::string baseDir = ExtractFileDir(Fields.TemplatePath);
  TStringList& lines = Fields.TemplateLines;
  const std::size_t count = lines.Count();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& line = lines[i];
    const std::string upper = UpperCase(line);
    const std::size_t open = upper.find("<IMG");
    if (open == std::string::npos) continue;
    const std::size_t close = upper.find('>', open);
    if (close == std::string::npos) continue;
    Tokens.ParseTag(std::string_view(upper).substr(open, close - open + 1));
    // The same tag in its own case: quoted tokens keep it, and the slots line up with Tokens.
    TTokenState written;
    written.DecimalSeparator = Tokens.DecimalSeparator;
    written.ParseTag(std::string_view(line).substr(open, close - open + 1));

    std::string out = "<IMG";
    bool rewritten = false;
    Tokens.TokenCursor = 0;
    for (;;) {
      Tokens.NextToken();
      if (Tokens.CurrentToken() == "SRC") {
        if (Tokens.NextToken() == "=") Tokens.NextToken();
        const std::string src = Tokens.CurrentToken();
        written.TokenCursor = Tokens.TokenCursor;
        const std::string file = FindImageFile(baseDir, written.CurrentToken(), src);
        if (!file.empty()) {
          smtpClient.AddEmailImage(file);
          out += " SRC=\"cid:IMAGE" +
                 IntToStr(static_cast<long long>(smtpClient.EmailImages().Count())) + "\"";
          rewritten = true;
        } else {
          out += " SRC=\"" + src + "\"";
        }
      } else if (!Tokens.CurrentToken().empty()) {
        out += " " + Tokens.CurrentToken();
      }
      if (Tokens.CurrentToken().empty()) break;
    }
    if (rewritten) lines[i] = line.substr(0, open) + out + ">" + line.substr(close + 1);
  }
}

}  // namespace qor
