// Encoded words: exact forms for the usual cases, and for long values the invariants that
// matter to a reader: every word fits, is complete in its charset, and together they give back
// the value.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "smtp/Charset.h"
#include "smtp/EncodedWords.h"

using namespace qor;

namespace {

// One encoded word taken apart. Length counts the whole encoded form from "=?" to "?=", without
// the CR LF TAB between words, so it can be compared directly with the column limit.
struct Word {
  std::string Charset;
  char Type;
  std::string Bytes;  // decoded
  std::size_t Length;
};

// Knows only the digits and upper-case A to F; a lower-case escape would give a wrong byte, so the
// exact case the encoder writes matters here.
int Hex(char c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Splits an encoded-word text at CR LF TAB and decodes each word.
std::vector<Word> Decode(const std::string& text) {
  // The text must hold at least one word: an empty text still enters the loop once and fails the
  // "=?" check, so callers with an empty result compare it directly instead.
  std::vector<Word> words;
  std::size_t at = 0;
  while (at <= text.size()) {
    // The min turns "not found" into the end of the text. The last word then moves at to size + 3,
    // past the loop condition, while a text ending in a separator would yield one more, empty
    // piece and fail.
    std::size_t end = std::min(text.find("\r\n\t", at), text.size());
    std::string w = text.substr(at, end - at);
    at = end + 3;
    EXPECT_TRUE(w.starts_with("=?") && w.ends_with("?=")) << w;
    // For "=?utf-8?Q?ab?=" (14 characters) q1 is 7 and q2 is 9, so the payload starts at 10 and
    // has 14 - 9 - 3 = 2 characters.
    std::size_t q1 = w.find('?', 2), q2 = w.find('?', q1 + 1);
    Word d{w.substr(2, q1 - 2), w[q1 + 1], "", w.size()};
    std::string payload = w.substr(q2 + 1, w.size() - q2 - 3);
    if (d.Type == 'B') {
      std::vector<unsigned char> out(payload.size());
      int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(payload.data()),
                              static_cast<int>(payload.size()));
      EXPECT_GE(n, 0) << payload;
      // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off again:
      // "Q2Fm6Q==" returns 6, minus 2 leaves the four bytes of "Caf\xE9".
      std::size_t pad = payload.ends_with("==") ? 2 : payload.ends_with("=") ? 1 : 0;
      d.Bytes.assign(reinterpret_cast<char*>(out.data()), std::max(n, 0) - pad);
    } else {
      for (std::size_t i = 0; i < payload.size(); ++i) {
        char c = payload[i];
        // A raw space or "?" would break the word for a reader, as "?" separates its fields; both
        // have to arrive as "_" or as an escape.
        EXPECT_TRUE(c > 32 && c < 127 && c != '?') << payload;
        if (c == '_') {
          d.Bytes += ' ';
        } else if (c == '=') {
          // "=E9" gives 14 * 16 + 9 = 233. The step of 2 plus the loop's own increment passes the
          // whole escape.
          d.Bytes += static_cast<char>(Hex(payload[i + 1]) * 16 + Hex(payload[i + 2]));
          i += 2;
        } else {
          d.Bytes += c;
        }
      }
    }
    words.push_back(d);
  }
  return words;
}

// Adds nothing between the words, because a reader drops the white space separating adjacent
// encoded words; a space of the value must therefore be encoded inside one of them.
std::string Joined(const std::vector<Word>& words) {
  std::string s;
  for (const Word& w : words) s += w.Bytes;
  return s;
}

// The rows also fix that the charset name is written in lower case, that a short value looks the
// same with and without folding, and that an empty value gives no word at all rather than an empty
// one.
TEST(HdrEncodeInLine, ExactForms) {
  struct Case {
    std::string Value;
    char Type;
    std::string Charset;
    bool Fold;
    std::string Want;
  } cases[] = {
      {"Caf\xE9", 'Q', "iso-8859-1", true, "=?iso-8859-1?Q?Caf=E9?="},
      {"a b", 'Q', "iso-8859-1", true, "=?iso-8859-1?Q?a_b?="},
      {"Caf\xE9", 'B', "iso-8859-1", true, "=?iso-8859-1?B?Q2Fm6Q==?="},
      {"Caf\xE9", 'B', "iso-8859-1", false, "=?iso-8859-1?B?Q2Fm6Q==?="},
      {"Caf\xE9", 'Q', "ISO-8859-1", false, "=?iso-8859-1?Q?Caf=E9?="},
      {"a@b.c_d=e?f\"g", 'Q', "iso-8859-1", true, "=?iso-8859-1?Q?a=40b=2Ec=5Fd=3De=3Ff=22g?="},
      {"", 'Q', "iso-8859-1", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HdrEncodeInLine(c.Value, kHdrSpecials, c.Type, false, 28591, c.Fold, 67, c.Charset),
              c.Want)
        << c.Value;
}

TEST(HdrEncodeInLine, Errors) {
  try {
    HdrEncodeInLine("x", kHdrSpecials, 'Q', false, 28591, true, 67, "x");
    // Reached only if the call returns normally, so a missing exception is a failure too and not a
    // silent pass.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Function 'HdrEncodeInLine', invalid CharSet: x");
  }
  try {
    HdrEncodeInLine("x", kHdrSpecials, 'X', false, 28591, true, 67, "utf-8");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Function 'HdrEncodeInLine', invalid EncType: X");
  }
}

// Every word fits maxCol and decodes to whole characters of its code page.
void ExpectFoldedWords(const std::string& value, char type, int codePage, int maxCol) {
  const std::string charset = CharsetNameFromCodePage(codePage);
  const bool multiByte = !IsSingleByteCodePage(codePage);
  SCOPED_TRACE(charset + " " + type + " width " + std::to_string(maxCol));
  std::string text =
      HdrEncodeInLine(value, kHdrSpecials, type, multiByte, codePage, true, maxCol, charset);
  std::vector<Word> words = Decode(text);
  // Guards the test data: a value that fitted one word would pass the checks below without any cut
  // having been made.
  EXPECT_GT(words.size(), 1u);
  EXPECT_EQ(Joined(words), value);
  for (const Word& w : words) {
    EXPECT_EQ(w.Charset, charset);
    EXPECT_EQ(w.Type, type);
    EXPECT_LE(w.Length, static_cast<std::size_t>(maxCol));
    // Joined bytes match even when a character is cut in two, so each word is also converted
    // alone, where half a character shows up as U+FFFD or a failed conversion. One-byte code pages
    // cannot be cut that way.
    if (multiByte) {
      std::u16string wide;
      ASSERT_TRUE(MultiByteToWide(codePage, w.Bytes, wide));
      EXPECT_EQ(wide.find(u'\xFFFD'), std::u16string::npos) << "a character was split";
    }
  }
}

TEST(HdrEncodeInLine, FoldedWordsInEachKindOfCodePage) {
  std::string latin;
  for (int i = 0; i < 100; ++i) latin += static_cast<char>(i % 2 ? 0xE9 : 'a' + i % 26);
  std::string utf8;  // 2-, 3- and 4-byte characters mixed with ASCII
  // Each group of three steps adds 2 + 4 + 4 bytes, 100 in all; the uneven lengths make the width
  // limit fall at different places within a character.
  for (int i = 0; i < 30; ++i)
    utf8 += i % 3 == 0 ? "\xC3\xA9" : i % 3 == 1 ? "\xE6\x97\xA5x" : "\xF0\x9F\x98\x80";
  std::string jp;
  for (int i = 0; i < 30; ++i) jp += "\xE6\x97\xA5x";
  // 932 is a double-byte page here: each pair of a Japanese character and "x" takes 3 bytes, 90 in
  // all.
  const std::string sjis = ConvertCodePage(jp, 65001, 932);
  // Below about 40 columns a "Q" word may pass the width: a cut never shrinks below 16 characters.
  for (char type : {'Q', 'B'}) {
    for (int m : {25, 40, 67}) {
      if (type == 'Q' && m < 40) continue;
      ExpectFoldedWords(latin, type, 28591, m);
      ExpectFoldedWords(utf8, type, 65001, m);
      ExpectFoldedWords(sjis, type, 932, m);
    }
  }
}

TEST(HdrEncodeInLine, SingleByteBase64WordLayout) {
  // 67 columns: 12 groups of 3 bytes per word (15 prefix + 48 + 2 suffix = 65).
  std::string text = HdrEncodeInLine(std::string(100, '\xE9'), kHdrSpecials, 'B', false, 28591,
                                     true, 67, "iso-8859-1");
  std::vector<Word> words = Decode(text);
  // 100 bytes split as 36 + 36 + 28. A 13th group in a word would make 15 + 52 + 2 = 69 columns,
  // over the 67 allowed.
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].Bytes.size(), 36u);
  EXPECT_EQ(words[0].Length, 65u);
  EXPECT_EQ(words[2].Bytes.size(), 28u);
}

// With folding off the width of 10 has no effect. A "Q" value stays one word, but "B" still has an
// upper bound: 1000 bytes become 1336 Base64 characters, which takes a second word.
TEST(HdrEncodeInLine, UnfoldedValuesStayLong) {
  std::string value(300, 'x');
  value[5] = '\xE9';
  EXPECT_EQ(Decode(HdrEncodeInLine(value, kHdrSpecials, 'Q', false, 28591, false, 10, "iso-8859-1"))
                .size(),
            1u);
  std::vector<Word> b = Decode(HdrEncodeInLine(std::string(1000, 'x'), kHdrSpecials, 'B', false,
                                               28591, false, 10, "iso-8859-1"));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_LE(b[0].Length, 1020u);
}

// iso-2022-jp switches character sets with escape sequences, so a word cut from ready-made bytes
// need not be readable alone. Only the joined bytes are compared here, not each word.
TEST(HdrEncodeInLine, StatefulBytesWithoutConversionAllSurvive) {
  const std::string jis = ConvertCodePage("\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E x", 65001, 50220);
  for (char type : {'Q', 'B'}) {
    std::string text =
        HdrEncodeInLine(jis, kHdrSpecials, type, true, 50220, true, 25, "iso-2022-jp");
    EXPECT_EQ(Joined(Decode(text)), jis) << type;
  }
}

TEST(HdrEncodeInLineWide, ExactForms) {
  // U+00E9 is 00 E9 in UTF-16; its bits in groups of six are 0, 14 and 36, which are the letters
  // "AOk" between "+" and "-".
  EXPECT_EQ(HdrEncodeInLineWide(65000, "utf-7", 'Q', 67, true, "Caf\xE9"), "=?utf-7?Q?Caf+AOk-?=");
  EXPECT_EQ(HdrEncodeInLineWide(65000, "UTF-7", 'B', 67, true, "Caf\xE9"),
            "=?utf-7?B?Q2FmK0FPay0=?=");
  EXPECT_EQ(HdrEncodeInLineWide(50220, "iso-2022-jp", 'Q', 67, true, "a b.c"),
            "=?iso-2022-jp?Q?a_b=2Ec?=");
  EXPECT_EQ(HdrEncodeInLineWide(50220, "iso-2022-jp", 'Q', 67, true, ""), "");
  EXPECT_EQ(HdrEncodeInLineWide(52936, "hz-gb-2312", 'Q', 67, true, "abc"), "");  // not available
}

// Each word is a complete text of the code page on its own; together they give the value.
TEST(HdrEncodeInLineWide, WordsConvertIndependently) {
  std::string value;  // in the system code page: Latin letters, accents, specials, spaces
  // 170 bytes in all, enough to need several words even at the widest setting.
  for (int i = 0; i < 40; ++i) value += i % 4 == 0 ? "\xE9t\xE9 " : i % 4 == 1 ? "(a,b)" : "xyz_";
  struct Case {
    int CodePage;
    const char* Charset;
  } cases[] = {
      {65000, "utf-7"}, {50222, "iso-2022-jp-2"}, {50220, "iso-2022-jp"}, {54936, "gb18030"}};
  for (const Case& c : cases) {
    for (char type : {'Q', 'B'}) {
      for (int m : {10, 40, 67}) {
        SCOPED_TRACE(std::string(c.Charset) + " " + type + " " + std::to_string(m));
        std::string text = HdrEncodeInLineWide(c.CodePage, c.Charset, type, m, true, value);
        std::vector<Word> words = Decode(text);
        EXPECT_GT(words.size(), 1u);
        std::string back;
        for (const Word& w : words) {
          // A word too narrow for even one character still carries one: nothing is lost.
          std::u16string chars;
          ASSERT_TRUE(MultiByteToWide(c.CodePage, w.Bytes, chars));
          // At width 10 the frame alone, "=?utf-7?Q?" and "?=", has 12 characters, so this check
          // can only hold there if every word carries a single character.
          if (chars.size() > 1) {
            EXPECT_LE(w.Length, static_cast<std::size_t>(m - 4));
          }
          // Converted word by word before joining: in the joined bytes, a shift sequence left open
          // by one word could be closed by the next and the mistake would stay hidden.
          back += ConvertCodePage(w.Bytes, c.CodePage, 1252);
        }
        // iso-2022-jp has no accented Latin letters: they come back as "?".
        std::string want = value;
        if (c.CodePage == 50220) std::replace(want.begin(), want.end(), '\xE9', '?');
        EXPECT_EQ(back, want);
      }
    }
  }
}

TEST(HdrEncodeInLineWide, UnfoldedWordsUseTheLongWidth) {
  std::string text = HdrEncodeInLineWide(65000, "utf-7", 'B', 10, false, std::string(2000, 'q'));
  std::vector<Word> words = Decode(text);
  ASSERT_GE(words.size(), 2u);
  for (const Word& w : words) EXPECT_LE(w.Length, 1018u);
  // The words must also be well filled, not merely below the limit; 2000 letters need 2668 Base64
  // characters, so one word cannot hold them.
  EXPECT_GT(words[0].Length, 1000u);
}

TEST(Rfc2231Parameter, ShortAndSectionedValues) {
  EXPECT_EQ(Rfc2231Parameter("filename", "Rechnung M\xC3\xA4rz \xE2\x82\xAC.pdf", "utf-8"),
            "filename*=utf-8''Rechnung%20M%C3%A4rz%20%E2%82%AC.pdf");
  // The quote, "*" and "%" have a meaning of their own in this syntax, so they are escaped even
  // though they are plain ASCII.
  EXPECT_EQ(Rfc2231Parameter("filename", "a'b*c%d\"e;f", "iso-8859-1"),
            "filename*=iso-8859-1''a%27b%2Ac%25d%22e%3Bf");
  // A long name is cut into sections, never inside a character, each line within the width.
  std::string value;
  for (int i = 0; i < 40; ++i) value += "\xE8\xAB\x8B";  // 請
  const std::string text = Rfc2231Parameter("filename", value, "utf-8", 60);
  std::string joined;
  std::size_t at = 0;
  for (int n = 0; at <= text.size(); ++n) {
    const std::size_t end = std::min(text.find(";\r\n\t", at), text.size());
    const std::string section = text.substr(at, end - at);
    at = end + 4;
    // Sections are numbered from 0 and only the first carries the charset and the empty language
    // between its two quotes.
    const std::string head = "filename*" + std::to_string(n) + "*=" + (n ? "" : "utf-8''");
    ASSERT_TRUE(section.starts_with(head)) << section;
    // The 2 stands for the TAB before and the ";" after a section. The first head takes 19
    // columns, which leaves 39, room for four characters of nine columns each.
    EXPECT_LE(section.size() + 2, 60u) << section;
    const std::string body = section.substr(head.size());
    EXPECT_EQ(body.size() % 9, 0u) << body;  // whole characters: three escapes each
    joined += body;
  }
  std::string want;
  for (int i = 0; i < 40; ++i) want += "%E8%AB%8B";
  EXPECT_EQ(joined, want);
}

TEST(HdrEncodeInLine, PhraseWordsQuoteWhatAPhraseMayNotHold) {
  // The apostrophe, "&" and "." become =27, =26 and =2E, while letters stay readable and spaces
  // turn into "_".
  EXPECT_EQ(HdrEncodeInLine("Zo\xC3\xAB O'Neil & Co.", kPhraseSpecials, 'Q', true, 65001, false, 70,
                            "utf-8"),
            "=?utf-8?Q?Zo=C3=AB_O=27Neil_=26_Co=2E?=");
}

}  // namespace
