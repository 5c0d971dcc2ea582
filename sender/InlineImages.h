#pragma once
// The inline-image rewrite of an HTML template.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/StringList.h"
#include "smtp/HtmlSmtpCli.h"

namespace qor {

// A local IMG source that names no file: the template line (0-based) and the source as written.
using TImageMissing = std::function<void(std::size_t line, const std::string& src)>;

// Lists the files of the template's local IMG sources in client's EmailImages (numbered from the
// list's current size, in order of first appearance; a file named again shares its number) and
// points each such source at "cid:IMAGE<n>". Every IMG tag counts, wherever it stands: several on
// a line, or one spread over lines. Only the value of its src attribute changes; every other byte
// of the tag stays as the template wrote it. A remote source (http, https) is left alone, and so
// is one that names no regular file; missing, when set, hears of the latter (not of a URL such as
// cid: or data:). templatePath: where the template was read, the first place a relative source
// is looked for. A tag without its closing ">" is no tag and stays as it is.
void EmbedImages(TStringList& lines, const std::string& templatePath, THtmlSmtpCli& client,
                 const TImageMissing& missing = nullptr);

}  // namespace qor
