/*
 * Renders an HTML page as plain text lines in a given code page. HtmlToPlainText joins the input
 * and walks it once, skipping comments, declarations and hidden elements. ReadTag and ReadEntity
 * parse what starts at "<" and "&"; what they refuse is kept as text. The results go to TRenderer,
 * which folds blanks, collects lines and holds paragraph gaps back until more text comes. Link
 * text is also gathered on the side, so that the closing tag can decide whether to add the address
 * in brackets.
 */
#include "smtp/HtmlPlainText.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/Strings.h"

namespace qor {

namespace {

struct TNamedEntity {
  std::string_view Name;
  char32_t Code;
};

// The entities that text (rather than markup) uses in practice; &#...; covers the rest.
constexpr std::array<TNamedEntity, 40> kEntities{{
    {"amp", U'&'},     {"lt", U'<'},      {"gt", U'>'},       {"quot", U'"'},    {"apos", U'\''},
    {"nbsp", U' '},    {"copy", 0xA9},    {"reg", 0xAE},      {"trade", 0x2122}, {"euro", 0x20AC},
    {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},     {"sect", 0xA7},    {"deg", 0xB0},
    {"middot", 0xB7},  {"laquo", 0xAB},   {"raquo", 0xBB},    {"iexcl", 0xA1},   {"iquest", 0xBF},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bull", 0x2022},  {"hellip", 0x2026}, {"aacute", 0xE1},  {"eacute", 0xE9},
    {"iacute", 0xED},  {"oacute", 0xF3},  {"uacute", 0xFA},   {"ntilde", 0xF1},  {"Aacute", 0xC1},
    {"Eacute", 0xC9},  {"Iacute", 0xCD},  {"Oacute", 0xD3},   {"Uacute", 0xDA},  {"Ntilde", 0xD1},
}};

// Elements after which the text continues on a new line; the second group also gets an empty
// line before and after, as a browser sets paragraphs and headings apart.
constexpr std::array<std::string_view, 22> kBlockTags{
    "div",     "br",     "li",   "tr",      "table",   "ul",        "ol",     "dl",
    "dt",      "dd",     "hr",   "section", "article", "header",    "footer", "nav",
    "address", "center", "form", "tbody",   "thead",   "blockquote"};
constexpr std::array<std::string_view, 8> kParagraphTags{"p",  "h1", "h2", "h3",
                                                         "h4", "h5", "h6", "pre"};
// Elements whose content is not text a reader sees.
constexpr std::array<std::string_view, 5> kHiddenTags{"head", "script", "style", "title",
                                                      "template"};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& set, std::string_view name) {
  for (std::string_view s : set)
    if (s == name) return true;
  return false;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// ReadTag sets Closing only to true and leaves Href alone when the tag has none, so each call
// needs a fresh TTag. After a false result its content means nothing.
struct TTag {
  std::string Name;  // lower case
  bool Closing = false;
  std::string Href;
  std::size_t End = 0;  // index just past '>'
};

// Reads the tag that starts at html[pos] == '<'; false when it is not a tag (a lone "<").
bool ReadTag(std::string_view html, std::size_t pos, TTag& tag) {
  std::size_t i = pos + 1;
  if (i < html.size() && html[i] == '/') {
    tag.Closing = true;
    ++i;
  }
  std::size_t nameStart = i;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) != 0)) ++i;
  if (i == nameStart) return false;
  tag.Name = LowerCase(html.substr(nameStart, i - nameStart));
  // Attributes: only href matters; quoted values may hold '>'.
  while (i < html.size() && html[i] != '>') {
    if (IsBlank(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    std::size_t attrStart = i;
    while (i < html.size() && !IsBlank(html[i]) && html[i] != '=' && html[i] != '>') ++i;
    std::string attr = LowerCase(html.substr(attrStart, i - attrStart));
    while (i < html.size() && IsBlank(html[i])) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && IsBlank(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char quote = html[i++];
        std::size_t v = i;
        while (i < html.size() && html[i] != quote) ++i;
        value = html.substr(v, i - v);
        if (i < html.size()) ++i;
      } else {
        std::size_t v = i;
        while (i < html.size() && !IsBlank(html[i]) && html[i] != '>') ++i;
        value = html.substr(v, i - v);
      }
    }
    // The value is still raw, entities included; of two href attributes the last one wins.
    if (attr == "href") tag.Href = value;
  }
  // A tag without its ">" takes the rest of the page.
  tag.End = i < html.size() ? i + 1 : i;
  return true;
}

// Decodes the entity at html[pos] == '&'; returns its length, 0 when it is not one.
std::size_t ReadEntity(std::string_view html, std::size_t pos, char32_t& code) {
  std::size_t semi = html.find(';', pos);
  // At most 9 characters may stand between "&" and ";", enough for "#x10FFFF". Refusing an empty
  // body here is what makes body[0] below valid.
  if (semi == std::string_view::npos || semi - pos > 10 || semi == pos + 1) return 0;
  std::string_view body = html.substr(pos + 1, semi - pos - 1);
  if (body[0] == '#') {
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    std::uint32_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return 0;
      v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      // Checked after each digit, so v stays small enough that the next multiplication cannot
      // overflow 32 bits.
      if (v > 0x10FFFF) return 0;
    }
    // Zero and surrogate halves are not characters; they become U+FFFD and the entity still counts
    // as read.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
    code = v;
    return semi - pos + 1;
  }
  for (const TNamedEntity& e : kEntities)
    if (e.Name == body) {
      code = e.Code;
      return semi - pos + 1;
    }
  return 0;
}

std::string EncodeChar(char32_t code, int codePage) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  std::u16string wide;
  if (code > 0xFFFF) {
    // For 0x1F600 v is 0xF600, which gives the pair 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    char32_t v = code - 0x10000;
    wide = {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
  } else {
    wide = std::u16string(1, static_cast<char16_t>(code));
  }
  std::string bytes;
  if (!WideToMultiByte(codePage, wide, bytes) || bytes.empty()) bytes = "?";
  return bytes;
}

// Decodes once only: "&amp;lt;" becomes "&lt;", not "<". An "&" that starts no entity is copied as
// it is.
std::string DecodeEntities(std::string_view s, int codePage) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t code = 0;
    std::size_t n = s[i] == '&' ? ReadEntity(s, i, code) : 0;
    if (n == 0) {
      out += s[i++];
      continue;
    }
    out += EncodeChar(code, codePage);
    i += n;
  }
  return out;
}

// FLine is the line being filled, FSpace a blank seen but not yet written, FWantGap an empty line
// owed before the next line with text. Holding both back keeps them from doubling when several
// tags ask for them. Finish moves the lines out, so it must be the last call.
class TRenderer {
 public:
  explicit TRenderer(int codePage) : FCodePage(codePage) {}

  void Text(std::string_view s) {
    for (char c : s) {
      if (FPre) {
        if (c == '\r') continue;
        if (c == '\n') {
          NewLine();
          continue;
        }
        FLine += c;
        continue;
      }
      // A run of blanks becomes one space, written only when text follows on the same line. The
      // flag outlives the call, so blanks on both sides of an inline tag fold into one too.
      if (IsBlank(c)) {
        FSpace = true;
        continue;
      }
      if (FSpace && !FLine.empty()) FLine += ' ';
      FSpace = false;
      FLine += c;
    }
  }

  void Char(char32_t code, std::string_view raw) {
    // A blank written as "&#32;" folds like a typed one. "&nbsp;" has the same code in the table,
    // so only raw can tell them apart.
    if (code == U' ' && raw != "&nbsp;") return Text(" ");
    // A decoded character is text even when it is a blank (&nbsp;), so it is not folded.
    if (FSpace && !FLine.empty()) FLine += ' ';
    FSpace = false;
    FLine += EncodeChar(code, FCodePage);
  }

  // Ends the line even when it is empty, unlike EndBlock, so two breaks after some text leave an
  // empty line.
  void LineBreak() {
    NewLine();
    FSpace = false;
  }
  // Only notes the gap: a closing "p" followed by an opening one asks twice but yields one empty
  // line.
  void ParagraphBreak() {
    if (!FLine.empty()) NewLine();
    FWantGap = true;
    FSpace = false;
  }
  void EndBlock() {
    if (!FLine.empty()) NewLine();
    FSpace = false;
  }
  // The first cell of a row finds FLine empty and gets no tab; cells a and b give "a", TAB, "b".
  void Tab() {
    if (!FLine.empty()) FLine += '\t';
    FSpace = false;
  }
  void SetPre(bool on) { FPre = on; }

  TStringList Finish() {
    if (!FLine.empty()) NewLine();
    while (!FOut.Empty() && FOut.Lines.back().empty()) FOut.Lines.pop_back();
    return std::move(FOut);
  }

 private:
  void NewLine() {
    std::string line = TrimRight(FLine);
    FLine.clear();
    // The gap is placed only between two lines with text, and an empty line leaves the request
    // standing. Paragraphs "a" and "b" come out as "a", "", "b".
    if (FWantGap && !FOut.Empty() && !FOut.Lines.back().empty() && !line.empty()) FOut.Add("");
    if (!line.empty()) FWantGap = false;
    // Never more than one empty line in a row, and none at the start.
    if (line.empty() && (FOut.Empty() || FOut.Lines.back().empty())) return;
    FOut.Add(std::move(line));
  }

  int FCodePage;
  TStringList FOut;
  std::string FLine;
  bool FSpace = false;
  bool FPre = false;
  bool FWantGap = false;
};

}  // namespace

TStringList HtmlToPlainText(const TStringList& htmlLines, int codePage) {
  std::string page;
  for (const std::string& line : htmlLines) {
    // Joining lets tags and comments run over several lines; the line feed keeps the words of
    // neighbouring lines apart.
    page += line;
    page += '\n';
  }
  std::string_view html = page;
  TRenderer out(codePage);
  std::string hiddenUntil;  // closing tag that ends a hidden element
  std::string linkHref, linkText;
  bool inLink = false;
  std::size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    // Tested before the general "<!" case, because a comment may contain ">". Without its end mark
    // the rest of the page is dropped.
    if (c == '<' && html.compare(i, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (c == '<' && i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
      std::size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    TTag tag;
    if (c == '<' && ReadTag(html, i, tag)) {
      i = tag.End;
      // In a hidden element no tag but its own closing tag counts, so the end of a "title" does
      // not reveal the rest of the "head".
      if (!hiddenUntil.empty()) {
        if (tag.Closing && tag.Name == hiddenUntil) hiddenUntil.clear();
        continue;
      }
      if (!tag.Closing && OneOf(kHiddenTags, tag.Name)) {
        hiddenUntil = tag.Name;
        continue;
      }
      if (tag.Name == "a") {
        if (!tag.Closing) {
          inLink = true;
          linkHref = Trim(DecodeEntities(tag.Href, codePage));
          linkText.clear();
        } else if (inLink) {
          inLink = false;
          // The address is left out when it adds nothing for the reader: empty, a place in the
          // same page, a script, or the same as the link text. A link "Help" to "/help" gives
          // "Help [/help]".
          bool worthShowing = !linkHref.empty() && linkHref[0] != '#' &&
                              !StartsText("javascript:", linkHref) && Trim(linkText) != linkHref &&
                              "mailto:" + Trim(linkText) != linkHref;
          if (worthShowing) out.Text(" [" + linkHref + "]");
        }
        continue;
      }
      if (tag.Name == "pre") out.SetPre(!tag.Closing);
      // "br" is in kBlockTags too, so it must be tested first; EndBlock would ignore a repeated
      // one.
      if (tag.Name == "br") {
        out.LineBreak();
      } else if (OneOf(kParagraphTags, tag.Name)) {
        out.ParagraphBreak();
      } else if (OneOf(kBlockTags, tag.Name)) {
        out.EndBlock();
        // The blank after the dash stays pending until the text of the item arrives.
        if (tag.Name == "li" && !tag.Closing) out.Text("- ");
      } else if ((tag.Name == "td" || tag.Name == "th") && !tag.Closing) {
        out.Tab();
      }
      continue;
    }
    if (!hiddenUntil.empty()) {
      ++i;
      continue;
    }
    if (c == '&') {
      char32_t code = 0;
      if (std::size_t n = ReadEntity(html, i, code)) {
        out.Char(code, html.substr(i, n));
        if (inLink) linkText += EncodeChar(code, codePage);
        i += n;
        continue;
      }
    }
    // Starts at i + 1 because html[i] may be a "<" or "&" refused above; a search from i would
    // find it again and never move on.
    std::size_t next = html.find_first_of("<&", i + 1);
    if (next == std::string_view::npos) next = html.size();
    std::string_view run = html.substr(i, next - i);
    out.Text(run);
    if (inLink) linkText += run;
    i = next;
  }
  return out.Finish();
}

}  // namespace qor
