#pragma once
// The inline-image rewrite of an HTML template.
#include <string>

#include "platform/StringList.h"
#include "sender/Tokenizer.h"
#include "smtp/HtmlSmtpCli.h"

namespace qor {

// Lists the files of the template's local IMG sources in client's EmailImages (numbered from the
// list's current size) and points each rewritten tag at "cid:IMAGE<n>". templatePath: where the
// template was read, the first place a relative source is looked for.
void EmbedImages(TStringList& lines, const std::string& templatePath, TTokenState& tokens,
                 THtmlSmtpCli& client);

}  // namespace qor
