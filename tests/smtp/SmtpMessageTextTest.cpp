// The body-text encoder's choice of encoding and the lines it hands out; the random source.
#include <gtest/gtest.h>

#include <set>

#include "smtp/MimeEncode.h"
#include "smtp/MimeRandom.h"
#include "smtp/SmtpMessageText.h"

using namespace qor;

namespace {

// Reads t to its end, so it can be used once per SetText. The cap turns an encoder that never
// finishes into a failed comparison where the test would otherwise hang.
std::vector<std::string> AllLines(TSmtpMessageText& t) {
  std::vector<std::string> lines;
  while (t.HasLines() && lines.size() < 100000) lines.push_back(t.GetNextLine());
  return lines;
}

// The requested encoding is only a wish. Quoted-printable and base64 are kept as asked, while 7bit
// and 8bit give way to what the bytes need: "plain" asked for as 8bit becomes 7bit, and "caf\xE9"
// becomes 8bit where that is allowed and quoted-printable where not. A stateful code page turns
// 7bit and 8bit into quoted-printable even for plain ASCII.
TEST(SmtpMessageText, EncodingTable) {
  struct Case {
    const char* Text;
    bool Allow8bit;
    TSmtpDefaultEncoding Requested;
    int CodePage;
    TSmtpDefaultEncoding Want;
  } cases[] = {
      {"plain", false, smtpEnc7bit, 28591, smtpEnc7bit},
      {"plain", true, smtpEnc8bit, 28591, smtpEnc7bit},
      {"caf\xE9", true, smtpEnc7bit, 28591, smtpEnc8bit},
      {"caf\xE9", true, smtpEnc8bit, 28591, smtpEnc8bit},
      {"caf\xE9", false, smtpEnc7bit, 28591, smtpEncQuotedPrintable},
      {"caf\xE9", false, smtpEnc8bit, 28591, smtpEncQuotedPrintable},
      {"plain", true, smtpEncQuotedPrintable, 28591, smtpEncQuotedPrintable},
      {"caf\xE9", true, smtpEncBase64, 28591, smtpEncBase64},
      {"plain", false, smtpEncBase64, 28591, smtpEncBase64},
      {"plain", true, smtpEnc8bit, 50220, smtpEncQuotedPrintable},  // stateful
      {"plain", true, smtpEnc7bit, 65000, smtpEncQuotedPrintable},  // UTF-7 counts as stateful
      {"plain", true, smtpEncBase64, 50220, smtpEncBase64},
      {"\t\r\n", false, smtpEnc7bit, 28591, smtpEnc7bit},
  };
  for (const Case& c : cases) {
    TSmtpMessageText t;
    // Designated initializers must follow the order in which the fields are declared; fields left
    // out keep their defaults.
    t.SetText(c.Text, {.CodePage = c.CodePage, .Requested = c.Requested, .Allow8bit = c.Allow8bit});
    EXPECT_EQ(t.Encoding, c.Want) << c.Text << " " << int(c.Requested) << " " << c.CodePage;
    EXPECT_EQ(t.Position, 0u);
  }
}

// An empty text overrides the options: base64 and wrapping are asked for, but 7bit without
// wrapping comes out. Reading past the end gives an empty string, so callers need HasLines to tell
// that from an empty line.
TEST(SmtpMessageText, EmptyText) {
  TSmtpMessageText t;
  EXPECT_EQ(t.SetText("", {.CodePage = 28591,
                           .Convert = true,
                           .Requested = smtpEncBase64,
                           .Allow8bit = false,
                           .Wrap = true}),
            0u);
  EXPECT_EQ(t.Encoding, smtpEnc7bit);
  EXPECT_FALSE(t.WrapText);
  EXPECT_FALSE(t.HasLines());
  EXPECT_EQ(t.GetNextLine(), "");
}

TEST(SmtpMessageText, ConversionFromTheSystemCodePage) {
  TSmtpMessageText t;
  const TBodyTextOptions utf8{
      .CodePage = 65001, .MultiByte = true, .Convert = true, .Requested = smtpEnc8bit};
  // SetText returns the number of bytes stored. The single byte E9 becomes C3 A9 in UTF-8, so four
  // bytes turn into five; without Convert the same bytes stay as they are.
  EXPECT_EQ(t.SetText("caf\xE9", utf8), 5u);
  EXPECT_EQ(t.Text, "caf\xC3\xA9");
  TBodyTextOptions asGiven = utf8;
  asGiven.Convert = false;
  EXPECT_EQ(t.SetText("caf\xE9", asGiven), 4u);
  EXPECT_EQ(t.Text, "caf\xE9");
  EXPECT_EQ(t.SetText("caf\xE9", {.CodePage = 1252, .Convert = true, .Requested = smtpEnc8bit}),
            4u);
  // A text that cannot be converted at all is stored empty and sends nothing.
  EXPECT_EQ(t.SetText("caf\xE9", {.CodePage = 99999, .Convert = true, .Requested = smtpEnc8bit}),
            0u);
  // The object held text from the calls before, so this also shows that a failed conversion leaves
  // none of it behind.
  EXPECT_FALSE(t.HasLines());
}

TEST(SmtpMessageText, Lines) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* What;
    std::string Text;
    // The wrapping column. With Wrap off it does not limit plain lines: 1500 characters with
    // MaxLen 76 are cut into 998 and 502. With Wrap on and 10, "aaaa bbbb " fills the column and
    // loses its trailing blank.
    int MaxLen;
    bool Wrap;
    bool Allow8bit;
    TSmtpDefaultEncoding Requested;
    // Lines come without their CR LF. In quoted-printable the text's own line breaks are encoded
    // as data: 74 of the 80 letters and a soft break "=" make 75 characters, and the other six
    // lead the next line before =0D=0A. In base64, 57 bytes fill 76 characters and the remaining
    // three give "AQEB".
    Lines Want;
  } cases[] = {
      {"indentation and trailing blanks go",
       "  indented  \r\n",
       76,
       false,
       true,
       smtpEnc8bit,
       {"indented"}},
      {"a final CR LF adds no empty line", "a\r\nb\r\n", 76, false, true, smtpEnc8bit, {"a", "b"}},
      {"empty lines inside are kept",
       "a\r\n\r\n   \r\nb",
       76,
       false,
       true,
       smtpEnc8bit,
       {"a", "", "", "b"}},
      {"wrapped at the column",
       "aaaa bbbb cccc dddd",
       10,
       true,
       true,
       smtpEnc7bit,
       {"aaaa bbbb", "cccc dddd"}},
      {"unwrapped lines are cut at 998",
       std::string(1500, 'x'),
       76,
       false,
       true,
       smtpEnc7bit,
       {std::string(998, 'x'), std::string(502, 'x')}},
      {"8bit bytes pass", "caf\xE9\r\n", 76, false, true, smtpEnc8bit, {"caf\xE9"}},
      {"quoted-printable lines of 75",
       std::string(80, 'a') + "\r\nx",
       76,
       false,
       false,
       smtpEncQuotedPrintable,
       {std::string(74, 'a') + "=", "aaaaaa=0D=0Ax"}},
      {"quoted-printable keeps blanks",
       "  a \r\n",
       76,
       false,
       false,
       smtpEncQuotedPrintable,
       {"  a =0D=0A"}},
      {"base64 lines of 76",
       std::string(60, '\x01'),
       76,
       false,
       false,
       smtpEncBase64,
       {EncodeBase64(std::string(57, '\x01')), "AQEB"}},
  };
  for (const Case& c : cases) {
    TSmtpMessageText t;
    t.SetText(c.Text, {.CodePage = 28591,
                       .Requested = c.Requested,
                       .Allow8bit = c.Allow8bit,
                       .Wrap = c.Wrap,
                       .MaxLineLength = c.MaxLen});
    EXPECT_EQ(AllLines(t), c.Want) << c.What;
    // The end has its own marker, distinct from the 0 that SetText leaves for a text not yet read.
    EXPECT_EQ(t.Position, TSmtpMessageText::kNoPosition) << c.What;
  }
}

TEST(SmtpMessageText, MultibyteLinesKeepCharactersWhole) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "\xE6\x97\xA5";  // 1800 bytes, no break characters
  TSmtpMessageText t;
  t.SetText(text, {.CodePage = 65001, .MultiByte = true, .Requested = smtpEnc8bit});
  std::vector<std::string> lines = AllLines(t);
  // Fatal because both elements are used below. A 333rd character would bring the first line to
  // 999 bytes, one over the limit.
  ASSERT_EQ(lines.size(), 2u);
  // 332 whole characters: the last one crosses the column, and the line stays within 998 bytes
  EXPECT_EQ(lines[0].size(), 996u);
  // 996 and 804 bytes add up to the 1800 put in, so the cut neither loses nor repeats a byte.
  EXPECT_EQ(lines[0] + lines[1], text);
}

TEST(RandomBelow, XorshiftSequence) {
  SetRandomSeedForTests(2463534242u);
  // Marsaglia's xorshift32 (13, 17, 5) from this seed yields 723471715 first; n = 2^32 - 1
  // scales it to one less.
  EXPECT_EQ(RandomBelow(0xFFFFFFFFu), 723471714u);
  SetRandomSeedForTests(1);
  // Shifting 1 left by 13 gives 0x2001, the right shift by 17 adds nothing, and the left shift by
  // 5 leads to 0x42021, which is 270369; scaling takes off one.
  EXPECT_EQ(RandomBelow(0xFFFFFFFFu), 270368u);  // 1 -> 0x42021
  EXPECT_EQ(RandomBelow(0), 0u);
  // Drops the fixed seed so that later tests do not continue this known sequence.
  ResetRandomForTests();
}

TEST(RandomBelow, StaysInRangeAndVaries) {
  ResetRandomForTests();
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    std::uint32_t v = RandomBelow(65535);
    EXPECT_LT(v, 65535u);
    seen.insert(v);
  }
  // Among 1000 draws from 65535 values about eight repeats are expected by chance, so 900 leaves
  // ample room while still catching a stuck generator.
  EXPECT_GT(seen.size(), 900u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomBelow(1), 0u);
}

}  // namespace
