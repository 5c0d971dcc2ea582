// Content types, the needs-encoding test, and the in-memory quoted-printable and base64 encoders.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "smtp/MimeEncode.h"

using namespace qor;

namespace {

// Checks the content type lookup, the test for bytes that need encoding, and the quoted-printable
// and base64 encoders that work on strings in memory. The line encoders take a position by
// reference and move it forward, so a caller repeats the call until the position reaches the end
// of the text. Quoted-printable is checked against a table and, on random bytes, for its line
// limit. Base64 is compared with known values and with OpenSSL. The random generators have fixed
// seeds, so a failure can be repeated.
TEST(ContentType, ByExtension) {
  struct Case {
    const char* Name;
    const char* Want;
  } cases[] = {
      {"page.HTM", "text/html"},
      {"page.html", "text/html"},
      {"a.gif", "image/gif"},
      {"a.Bmp", "image/bmp"},
      {"photo.JPEG", "image/jpeg"},
      {"photo.jpg", "image/jpeg"},
      {"notes.txt", "text/plain"},
      {"image.PNG", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"trailingdot.", "application/octet-stream"},
      {"/dir.html/file", "application/octet-stream"},  // the dot is in the directory part
      {"/srv/mail/a.b/report.txt", "text/plain"},
      {".html", "text/html"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentTypeFromFileName(c.Name), c.Want) << c.Name;
}

TEST(NeedsEncoding, Bytes) {
  EXPECT_FALSE(TextNeedsEncoding(""));
  // Tab, CR, LF and the printable range from blank to tilde may travel as they are. DEL, bytes
  // above it and other control characters may not.
  EXPECT_FALSE(TextNeedsEncoding("Plain\ttext, CR\r and LF\n ~!"));
  EXPECT_TRUE(TextNeedsEncoding("a\x7F"));
  EXPECT_TRUE(TextNeedsEncoding("caf\xE9"));
  // The length of 3 is given because a string built from the bare literal would end at the zero
  // byte.
  EXPECT_TRUE(TextNeedsEncoding(std::string("a\0b", 3)));
  EXPECT_TRUE(TextNeedsEncoding("\x0C"));
}

// Encodes the whole text by calling the line encoder until pos reaches the end. The loop tests at
// the bottom, so empty text still gives one empty line, and the cap of 10000 lines stops a run in
// which pos no longer moves.
std::vector<std::string> AllQpLines(const std::string& text, int maxLength,
                                    std::string_view extra = "", bool limited = true,
                                    bool underscore = false, bool mbSafe = false,
                                    int codePage = 1252) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    lines.push_back(EncodeQuotedPrintableLine(text,
                                              {.MaxLength = maxLength,
                                               .ExtraQuoted = extra,
                                               .Limited = limited,
                                               .SpaceToUnderscore = underscore,
                                               .MultiByteSafe = mbSafe,
                                               .CodePage = codePage},
                                              pos));
  } while (pos < text.size() && lines.size() < 10000);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(QuotedPrintableLine, Table) {
  const std::string e9(30, '\xE9');
  // A line that is not the last needs room for its soft break "=". At limit 75, 72 letters, =E9
  // and the break would take 76, so the byte moves on; 71 letters and a final =E9 take 74 and fit.
  // In the multibyte rows 8 letters and =C3=A9 take 14 of 16, yet with the flag the two bytes move
  // to the next line together.
  struct Case {
    const char* What;
    Lines Got, Want;
  } cases[] = {
      {"eighty letters",
       AllQpLines(std::string(80, 'a'), 75),
       {std::string(74, 'a') + "=", "aaaaaa"}},
      {"line ends travel quoted", AllQpLines("abc\r\n", 75), {"abc=0D=0A"}},
      {"equals sign", AllQpLines("=", 75), {"=3D"}},
      {"empty", AllQpLines("", 75), {""}},
      {"tab quoted, spaces kept", AllQpLines("a\tb c ", 75), {"a=09b c "}},
      {"quoted byte that no longer fits",
       AllQpLines(std::string(72, 'a') + "\xE9"
                                         "b",
                  75),
       {std::string(72, 'a') + "=", "=E9b"}},
      {"quoted byte that just fits",
       AllQpLines(std::string(71, 'a') + "\xE9", 75),
       {std::string(71, 'a') + "=E9"}},
      {"short limit raised to 16",
       AllQpLines(std::string(20, 'a'), 5),
       {std::string(15, 'a') + "=", "aaaaa"}},
      {"unlimited plain text is one line",
       AllQpLines(std::string(100, 'x'), 16, "", false),
       {std::string(100, 'x')}},
      {"unlimited all-quoted text keeps the 3x limit",
       AllQpLines(e9, 16, "", false),
       {[&] {
          std::string s;
          // The 30 bytes give a limit of 90. 29 quoted bytes and the soft break take 88, and the
          // last byte gets a line of its own.
          for (int i = 0; i < 29; ++i) s += "=E9";
          return s + "=";
        }(),
        "=E9"}},
      {"extra quoted and underscores", AllQpLines("a b?_c", 75, " ?_", true, true), {"a_b=3F=5Fc"}},
      {"space quoted without underscores", AllQpLines("a b", 75, " "), {"a=20b"}},
      {"multibyte character kept whole",
       AllQpLines(std::string(8, 'a') + "\xC3\xA9", 16, "", true, false, true, 65001),
       {std::string(8, 'a') + "=", "=C3=A9"}},
      {"without the multibyte flag it is split by the limit only",
       AllQpLines(std::string(8, 'a') + "\xC3\xA9", 16),
       {std::string(8, 'a') + "=C3=A9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want) << c.What;
}

TEST(QuotedPrintableLine, LinesNeverExceedTheLimit) {
  std::mt19937 gen(7);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>(gen() % 256);
  for (int m : {16, 40, 75, 76}) {
    Lines lines = AllQpLines(text, m);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), static_cast<std::size_t>(m));
      // Without the soft break a decoder would insert a line end that the text does not have, so
      // only the last line may lack it.
      if (i + 1 < lines.size()) {
        EXPECT_EQ(lines[i].back(), '=');
      }
    }
  }
}

std::string OpenSslBase64(const std::string& in) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes and then a zero byte, which
  // the returned length leaves out. For 4 bytes of input that is 8 + 1, and the buffer has 9.
  std::vector<unsigned char> out(4 * (in.size() / 3 + 1) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  return std::string(reinterpret_cast<char*>(out.data()), n);
}

TEST(Base64, KnownVectorsAndEveryLength) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) EXPECT_EQ(EncodeBase64(c.In), c.Out);

  std::mt19937 gen(11);
  std::string data;
  // The data grows by one byte per round, so lengths 0 to 299 cover groups with no, one and two
  // padding characters many times over.
  for (int len = 0; len < 300; ++len) {
    EXPECT_EQ(EncodeBase64(data), OpenSslBase64(data)) << len;
    data += static_cast<char>(gen() % 256);
  }
  // Every byte value at every offset of a 3-byte group, in wide blocks and narrow tails alike.
  std::string all;
  for (int shift = 0; shift < 3; ++shift)
    for (int b = 0; b < 256; ++b) all += static_cast<char>((b * 7 + shift) % 256);
  for (std::size_t skip = 0; skip < 40; ++skip)
    EXPECT_EQ(EncodeBase64(all.substr(skip)), OpenSslBase64(all.substr(skip))) << skip;
}

TEST(Base64, Lines) {
  std::string text(58, '\xFB');
  std::size_t pos = 0;
  std::string first = EncodeBase64Line(text, pos);
  EXPECT_EQ(first.size(), 76u);
  EXPECT_EQ(pos, 57u);
  // The first line takes 57 bytes, which make 76 characters. The one byte left, FB, gives the
  // six-bit values 62 and 48, hence "+w" and two padding characters.
  EXPECT_EQ(EncodeBase64Line(text, pos), "+w==");
  EXPECT_GE(pos, text.size());
  EXPECT_EQ(EncodeBase64Line(text, pos), "");

  // Concatenated lines are the whole encoding.
  std::string big(1000, 'q'), joined;
  // Lines can be joined without padding in the middle because 57 is a multiple of 3; only the last
  // line, with 31 bytes, is padded.
  for (pos = 0; pos < big.size();) joined += EncodeBase64Line(big, pos);
  EXPECT_EQ(joined, EncodeBase64(big));
}

}  // namespace
