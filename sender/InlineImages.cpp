// The inline-image rewrite: every IMG tag of the page whose src names a local file gets that file
// listed in the client's EmailImages and its src pointed at "cid:IMAGE<n>". Tags are read as a
// browser reads them (attributes, quotes, line breaks inside the tag), and the page is changed
// only where a src value stands, so minified pages and hand-written attributes arrive intact.
// An IMG tag that a variable's value brought reads "<\x01img" (MarkValueTags) and is no tag here:
// only the template's own tags are embedded, since a value could name any readable file.
#include "sender/InlineImages.h"

#include <map>
#include <vector>

#include "platform/Files.h"
#include "platform/Strings.h"
#include "sender/Substitution.h"

namespace qor {

namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text after the last "/" or ":" (a drive letter's colon still ends a prefix).
std::string FileNamePart(const std::string& s) {
  const std::size_t p = s.find_last_of("/:");
  return p == std::string::npos ? s : s.substr(p + 1);
}

// A URL ("cid:", "data:", "mailto:") rather than a path; a drive letter is one character.
bool IsUrl(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (IsLetter(s[i]) || (i > 0 && ((s[i] >= '0' && s[i] <= '9') ||
                                                       s[i] == '+' || s[i] == '-' || s[i] == '.'))))
    ++i;
  return i >= 2 && i < s.size() && s[i] == ':';
}

// The file a source names, or empty. Each place is tried first with the source as the template
// wrote it, since file names distinguish case here, then upper-cased.
std::string FindImageFile(const std::string& baseDir, const std::string& written) {
  if (LowerCase(written.substr(0, 4)) == "http") return {};
  const std::string upper = UpperCase(written);
  for (const std::string& s : {written, upper})
    if (FileExists(s)) return s;
  for (const std::string& s : {written, upper})
    if (FileExists(baseDir + "/" + s)) return baseDir + "/" + s;
  for (const std::string& s : {written, upper}) {
    const std::string name = FileNamePart(s);
    if (!name.empty() && FileExists(name)) return name;
  }
  return {};
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A src value of a tag: where it stands on its line.
struct TSrc {
  std::size_t Line = 0, Col = 0, Length = 0;
};

// Walks the page as one text; the end of every line reads as a line break, which HTML counts as
// white space inside a tag.
class TPageReader {
 public:
  explicit TPageReader(const TStringList& lines) : L(lines) {}
  std::size_t Line = 0, Col = 0;

  bool AtEnd() const { return Line >= L.Count(); }
  char Peek() const {
    const std::string& s = L[Line];
    return Col < s.size() ? s[Col] : '\n';
  }
  void Next() {
    if (++Col > L[Line].size()) ++Line, Col = 0;
  }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(Peek())) Next();
  }

  // Reads the attributes of a tag whose name has just been passed, through its ">"; false when
  // the page ends first. src receives the src values that stand on one line.
  bool ReadTag(std::vector<TSrc>& src) {
    for (;;) {
      SkipSpace();
      if (AtEnd()) return false;
      if (Peek() == '>') {
        Next();
        return true;
      }
      if (Peek() == '/') {
        Next();
        continue;
      }
      std::string name;
      do {
        name += Peek();
        Next();
        if (AtEnd()) return false;
      } while (!IsSpace(Peek()) && Peek() != '/' && Peek() != '>' && Peek() != '=');
      SkipSpace();
      if (AtEnd()) return false;
      if (Peek() != '=') continue;  // an attribute without a value
      Next();
      SkipSpace();
      if (AtEnd()) return false;
      const char quote = Peek() == '"' || Peek() == '\'' ? Peek() : 0;
      if (quote) Next();
      const std::size_t line = Line, col = Col;
      while (!AtEnd() && (quote ? Peek() != quote : !IsSpace(Peek()) && Peek() != '>')) Next();
      if (AtEnd()) return false;
      if (Line == line && Col > col && LowerCase(name) == "src")
        src.push_back({line, col, Col - col});
      if (quote) Next();
    }
  }

  // Moves to just after the next "<img" that starts a tag name; false at the end of the page.
  bool FindImgTag() {
    for (; Line < L.Count(); ++Line, Col = 0) {
      const std::string& s = L[Line];
      for (std::size_t p = s.find('<', Col); p != std::string::npos; p = s.find('<', p + 1)) {
        if (s.size() - p < 4 || LowerCase(std::string_view(s).substr(p + 1, 3)) != "img") continue;
        if (p + 4 < s.size() && !IsSpace(s[p + 4]) && s[p + 4] != '/' && s[p + 4] != '>')
          continue;  // "<imgx": another tag
        Col = p + 4;
        return true;
      }
    }
    return false;
  }

 private:
  const TStringList& L;
};

}  // namespace

void EmbedImages(TStringList& lines, const std::string& templatePath, THtmlSmtpCli& client,
                 const TImageMissing& missing) {
  const std::string baseDir = ExtractFileDir(templatePath);
  std::map<std::string, std::size_t> numbers;  // a file named again shares its part
  TPageReader page(lines);
  std::vector<TSrc> tagSrc;
  // Rewrites are collected in page order and made once the walk is done; each keeps to its own
  // line.
  std::vector<std::pair<TSrc, std::string>> rewrites;
  while (page.FindImgTag()) {
    const std::size_t line = page.Line, col = page.Col;
    tagSrc.clear();
    if (!page.ReadTag(tagSrc)) {
      page.Line = line, page.Col = col;  // no tag after all: the page goes on after its "<img"
      continue;
    }
    for (const TSrc& s : tagSrc) {
      // A value's text carries marks (MarkValueTags) that name no file.
      const std::string written = RemoveValueMarks(lines[s.Line].substr(s.Col, s.Length));
      const std::string file = FindImageFile(baseDir, written);
      if (file.empty()) {
        if (missing && LowerCase(written.substr(0, 4)) != "http" && !IsUrl(written))
          missing(s.Line, written);
        continue;
      }
      auto [it, added] = numbers.try_emplace(file, client.EmailImages().Count() + 1);
      if (added) client.AddEmailImage(file);
      rewrites.push_back({s, "cid:IMAGE" + IntToStr(static_cast<long long>(it->second))});
    }
  }
  // Each changed line is built once: a minified page is one line with every tag on it.
  for (std::size_t r = 0; r < rewrites.size();) {
    std::string& line = lines[rewrites[r].first.Line];
    std::string out;
    std::size_t from = 0;
    for (const std::size_t at = rewrites[r].first.Line;
         r < rewrites.size() && rewrites[r].first.Line == at; ++r) {
      out.append(line, from, rewrites[r].first.Col - from).append(rewrites[r].second);
      from = rewrites[r].first.Col + rewrites[r].first.Length;
    }
    line = out.append(line, from, std::string::npos);
  }
}

}  // namespace qor
