// The inline-image rewrite: every template line's first IMG tag whose source names a local file
// gets that file listed in the client's EmailImages and its SRC pointed at "cid:IMAGE<n>".
#include "sender/InlineImages.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/Strings.h"
#include "sender/Substitution.h"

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

void EmbedImages(TStringList& lines, const std::string& templatePath, TTokenState& tokens,
                 THtmlSmtpCli& client) {
  const std::string baseDir = ExtractFileDir(templatePath);
  const std::size_t count = lines.Count();
  for (std::size_t i = 0; i < count; ++i) {
    // A tag that a variable's value brought reads "<\x01IMG" here (MarkValueTags): only the
    // template's own tags are embedded, since a value could name any readable file.
    const std::size_t markedOpen = UpperCase(lines[i]).find("<IMG");
    if (markedOpen == std::string::npos) continue;
    const std::string line = RemoveValueMarks(lines[i]);
    const std::size_t open =
        markedOpen - static_cast<std::size_t>(std::count(
                         lines[i].begin(),
                         lines[i].begin() + static_cast<std::ptrdiff_t>(markedOpen), kValueMark));
    const std::string upper = UpperCase(line);
    const std::size_t close = upper.find('>', open);
    if (close == std::string::npos) continue;
    tokens.ParseTag(std::string_view(upper).substr(open, close - open + 1));
    // The same tag in its own case: quoted tokens keep it, and the slots line up with tokens.
    TTokenState written;
    written.DecimalSeparator = tokens.DecimalSeparator;
    written.ParseTag(std::string_view(line).substr(open, close - open + 1));

    std::string out = "<IMG";
    bool rewritten = false;
    tokens.TokenCursor = 0;
    for (;;) {
      tokens.NextToken();
      if (tokens.CurrentToken() == "SRC") {
        if (tokens.NextToken() == "=") tokens.NextToken();
        const std::string src = tokens.CurrentToken();
        written.TokenCursor = tokens.TokenCursor;
        const std::string file = FindImageFile(baseDir, written.CurrentToken(), src);
        if (!file.empty()) {
          client.AddEmailImage(file);
          out += " SRC=\"cid:IMAGE" +
                 IntToStr(static_cast<long long>(client.EmailImages().Count())) + "\"";
          rewritten = true;
        } else {
          out += " SRC=\"" + src + "\"";
        }
      } else if (!tokens.CurrentToken().empty()) {
        out += " " + tokens.CurrentToken();
      }
      if (tokens.CurrentToken().empty()) break;
    }
    if (rewritten) lines[i] = line.substr(0, open) + out + ">" + line.substr(close + 1);
  }
}

}  // namespace qor
