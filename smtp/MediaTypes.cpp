#include "smtp/MediaTypes.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "platform/Strings.h"
#include "smtp/MimeEncode.h"

namespace qor {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Goes into a header line as it stands: visible ASCII with a slash between two names.
bool IsMediaType(std::string_view type) {
  const std::size_t slash = type.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == type.size()) return false;
  for (unsigned char c : type)
    if (c < 33 || c > 126) return false;
  return true;
}

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// The next word of the line at Pos, a comment passed over; empty at the line's end, where Pos
// then stands.
std::string_view NextWord(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '#')
    while (pos < text.size() && !IsLineEnd(text[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && !IsBlank(text[pos]) && !IsLineEnd(text[pos]) && text[pos] != '#')
    ++pos;
  return text.substr(start, pos - start);
}

std::string ReadWholeFile(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return text;
  char buf[16384];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) text.clear();  // half a table would name some types and not others
  return text;
}

struct TSystemTable {
  std::string Path = kSystemMediaTypesFile;
  std::optional<TMediaTypes> Table;
};

TSystemTable& SystemTable() {
  static TSystemTable table;
  return table;
}

}  // namespace

TMediaTypes TMediaTypes::FromText(std::string_view text) {
  return Parse(std::string(text));
}

TMediaTypes TMediaTypes::FromFile(const std::string& path) {
  return Parse(ReadWholeFile(path));
}

TMediaTypes TMediaTypes::Parse(std::string text) {
  TMediaTypes r;
  r.FText = std::make_unique<std::string>(std::move(text));
  std::string& own = *r.FText;
  r.FTypes.reserve(own.size() / 32);  // about one extension per 40 bytes in the system's table
  const std::string_view all(own);
  for (std::size_t pos = 0; pos < all.size(); ++pos) {  // ++pos steps over the line end
    const std::string_view type = NextWord(all, pos);
    const bool listed = IsMediaType(type);
    for (std::string_view ext; !(ext = NextWord(all, pos)).empty();) {
      if (!listed) continue;
      for (std::size_t i = ext.data() - all.data(); i < pos; ++i) own[i] = LoCase(own[i]);
      r.FTypes.emplace(ext, type);  // the first listing stays
    }
  }
  return r;
}

std::string_view TMediaTypes::TypeOfExtension(std::string_view extension) const {
  if (extension.empty()) return {};
  auto it = FTypes.find(LowerCase(extension));
  return it == FTypes.end() ? std::string_view() : it->second;
}

std::string PartContentType(std::string_view fileName, const TMediaTypes& table) {
  const std::string_view type = table.TypeOfExtension(FileNameExtension(fileName));
  return type.empty() ? ContentTypeFromFileName(fileName) : std::string(type);
}

std::string PartContentType(std::string_view fileName) {
  // Read on first need: a run without attachments or images never opens the file.
  TSystemTable& system = SystemTable();
  if (!system.Table) system.Table = TMediaTypes::FromFile(system.Path);
  return PartContentType(fileName, *system.Table);
}

void SetMediaTypesFileForTests(std::string path) {
  TSystemTable& system = SystemTable();
  system.Path = path.empty() ? kSystemMediaTypesFile : std::move(path);
  system.Table.reset();
}

}  // namespace qor
