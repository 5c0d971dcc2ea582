#pragma once
// Content types of attachments and inline images from the system's table of media types
// (/etc/mime.types, Debian's media-types), with ContentTypeFromFileName's short list behind it.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qor {

inline constexpr const char* kSystemMediaTypesFile = "/etc/mime.types";

// A table in mime.types form: per line a media type and the extensions that stand for it,
// separated by blanks; "#" starts a comment. Extensions compare without regard to case; an
// extension listed twice keeps its first type. A line whose type is no type/subtype is passed
// over.
class TMediaTypes {
 public:
  static TMediaTypes FromText(std::string_view text);
  // The table in the file; an empty table when there is none or it cannot be read.
  static TMediaTypes FromFile(const std::string& path);
  // The type listed for the extension (without its dot), or empty.
  std::string_view TypeOfExtension(std::string_view extension) const;
  bool Empty() const { return FTypes.empty(); }

 private:
  static TMediaTypes Parse(std::string text);

  // The table's own copy of the text, its extensions lowercased in place: the entries point into
  // it, so reading a system table costs one allocation per extension instead of three.
  std::unique_ptr<std::string> FText;
  std::unordered_map<std::string_view, std::string_view> FTypes;
};

// The content type of a part for the file name (with or without path): the table's type for the
// name's extension, otherwise ContentTypeFromFileName's.
std::string PartContentType(std::string_view fileName, const TMediaTypes& table);
// The same with the system's table, read at the first call of a run and kept.
std::string PartContentType(std::string_view fileName);

// Test hook: the file that the next PartContentType(fileName) reads in place of the system's,
// forgetting the table read so far; an empty path restores the system's.
void SetMediaTypesFileForTests(std::string path);

}  // namespace qor
