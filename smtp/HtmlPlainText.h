#pragma once
// A readable plain-text rendering of an HTML page, for the text/plain alternative of an HTML
// message whose sender gave no text of its own: a reader set to plain text should see the mail,
// not a blank part.
#include "platform/StringList.h"

namespace qor {

// Renders htmlLines (text in codePage, as the HTML part is sent) as text lines in the same code
// page: the page's visible text with white space folded as a browser does; a line break for <br>
// and at every block element (paragraphs and headings are set apart by an empty line); list items
// start with "- "; table cells are separated by a tab; a link whose target differs from its text is
// followed by the target in brackets; entities are decoded (a character the code page lacks becomes
// "?"). Head, script, style and comments are left out; <pre> keeps its lines.
TStringList HtmlToPlainText(const TStringList& htmlLines, int codePage);

}  // namespace qor
