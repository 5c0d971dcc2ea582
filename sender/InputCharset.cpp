#include "sender/InputCharset.h"

#include "platform/CodePage.h"
#include "platform/CodePageTables.h"
#include "platform/Strings.h"

namespace qor {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Invalid sequences become U+FFFD.
std::string RepairedUtf8(std::string_view s) {
  std::u16string wide;
  std::string out;
  if (!MultiByteToWide(kCodePageUtf8, s, wide) || !WideToMultiByte(kCodePageUtf8, wide, out))
    return {};
  return out;
}

}  // namespace

TInputCharset InputCharsetFromSetting(const std::string& value) {
  const std::string v = Trim(value);
  if (SameText(v, "utf-8") || SameText(v, "utf8")) return icUtf8;
  if (SameText(v, "windows-1252") || SameText(v, "cp1252")) return icWindows1252;
  return icAuto;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0, C1 and F5 upwards are refused as lead bytes. For E2 82 AC, n is 2 and cp grows from 0x2
    // through 0x82 to 0x20AC, which passes min 0x800.
    std::size_t n;
    char32_t cp, min;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // i + n is the character's last byte, so a sequence cut short by the end of the text fails
    // here before s[i + k] could read past it.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

int DetectInputCodePage(TTextLines& lines, TInputCharset setting) {
  std::string& text = lines.Text();
  const bool bom = text.starts_with(kBom);
  if (bom) text.erase(0, kBom.size());
  // A forced windows-1252 wins even over a mark, which is already gone from the text by now.
  if (setting == icWindows1252) return kInput1252;
  // Line ends are ASCII, which no multi-byte character holds: the whole text is valid exactly
  // when each line is.
  if (setting == icUtf8 || bom) {
    if (!IsValidUtf8(text)) {
      std::string repaired;
      repaired.reserve(text.size());
      for (std::string_view line : lines)
        (IsValidUtf8(line) ? repaired.append(line) : repaired.append(RepairedUtf8(line)))
            .push_back('\n');
      lines.SetText(std::move(repaired));
    }
    return kCodePageUtf8;
  }
  if (!HasHighByte(text)) return 0;
  return IsValidUtf8(text) ? kCodePageUtf8 : kInput1252;
}

std::string ConvertHtmlText(std::string_view text, int fromCodePage, int toCodePage) {
  if (fromCodePage == toCodePage || !HasHighByte(text)) return std::string(text);
  std::u16string wide;
  if (!MultiByteToWide(fromCodePage, text, wide)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    std::size_t units = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; a surrogate without its partner skips
      // this step and goes on alone.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      units = 2;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    std::string piece;
    if (toCodePage == kCodePageUtf8) {
      EncodeUtf8(cp, piece);
    } else if (!WideToMultiByte(toCodePage, std::u16string_view(wide).substr(i, units), piece) ||
               piece == "?") {
      // ASCII was copied above, so a lone "?" here is a substitute and not a question mark of the
      // text; U+20AC would become "&#8364;".
      piece = "&#" + IntToStr(static_cast<long long>(cp)) + ";";
    }
    out += piece;
    i += units - 1;
  }
  return out;
}

}  // namespace qor
