// The built-in code pages against glibc iconv: every byte, every UTF-16 unit, and many random
// and malformed texts give the same characters, substitutions and bytes either way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace qor {
namespace {

constexpr int kBuiltin[] = {1252, 28591, 65001, 1200, 1201};

struct TConverted {
  bool ok;
  std::string bytes;  // encoded text, or the UTF-16 units of decoded text
};

// The same conversion with the tables and through iconv.
template <typename F>
std::pair<TConverted, TConverted> Both(F convert) {
  UseBuiltinCodePages(true);
  TConverted tables = convert();
  UseBuiltinCodePages(false);
  TConverted iconv = convert();
  UseBuiltinCodePages(true);
  return {tables, iconv};
}

void ExpectSame(const std::pair<TConverted, TConverted>& both, const std::string& what) {
  const auto& [tables, iconv] = both;
  ASSERT_TRUE(iconv.ok) << what;
  EXPECT_TRUE(tables.ok) << what;
  EXPECT_EQ(tables.bytes, iconv.bytes) << what;
}

void ExpectSameDecoding(int cp, const std::string& text) {
  ExpectSame(Both([&] {
               std::u16string wide;
               const bool ok = MultiByteToWide(cp, text, wide);
               return TConverted{
                   ok, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)};
             }),
             "decoding " + std::to_string(text.size()) + " bytes from " + std::to_string(cp));
}

void ExpectSameEncoding(int cp, const std::u16string& wide) {
  ExpectSame(Both([&] {
               TConverted e;
               e.ok = WideToMultiByte(cp, wide, e.bytes);
               return e;
             }),
             "encoding unit " + std::to_string(+wide[0]) + " into " + std::to_string(cp));
}

TEST(BuiltinCodePages, DecodeEveryByteAloneAndTogetherAsIconvDoes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int cp : kBuiltin) {
    SCOPED_TRACE(cp);
    EXPECT_TRUE(IsValidCodePage(cp));
    for (int b = 0; b < 256; ++b) ExpectSameDecoding(cp, std::string(1, static_cast<char>(b)));
    ExpectSameDecoding(cp, all);
  }
}

TEST(BuiltinCodePages, EncodeEveryUtf16UnitAndSurrogatePairAsIconvDoes) {
  for (int cp : kBuiltin) {
    SCOPED_TRACE(cp);
    for (char32_t u = 0; u <= 0xFFFF; ++u) ExpectSameEncoding(cp, std::u16string(1, char16_t(u)));
    // Pairs, lone halves and halves in the wrong order, between ordinary characters.
    for (const std::u16string& s :
         {std::u16string(u"a\xD83D\xDE00z"), std::u16string(u"\xDBFF\xDFFF"),
          std::u16string(u"a\xD800z"), std::u16string(u"a\xDC00\xD800z"), std::u16string(u"\xD800"),
          std::u16string(u"\xD800\xD800\xDC00"), std::u16string(u"\x20AC\x00E9\x0178\x0081\x2122")})
      ExpectSameEncoding(cp, s);
  }
}

TEST(BuiltinCodePages, DecodeMalformedAndRandomTextsAsIconvDoes) {
  // UTF-8 sequences glibc must refuse or accept: overlong forms, surrogates, beyond U+10FFFF,
  // truncated sequences at the end and in the middle.
  const std::vector<std::string> tricky = {
      "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xED\xA0\x80",
      "\xEF\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82", "\xE2\x82x", "a\xF0\x9F\x98", "\xFE\xFF",
      // Whole literals: their NUL bytes are part of the text.
      std::string("\xFF\xFE\x00", 3), std::string("\x00\xD8\x00\xDC", 4),
      std::string("\x00\xDC\x41\x00", 4)};
  for (int cp : kBuiltin)
    for (const auto& t : tricky) ExpectSameDecoding(cp, t);

  // Random texts, weighted towards the bytes that start or continue multibyte characters.
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> len(1, 24), pick(0, 9), any(0, 255), high(0x80, 0xFF);
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    for (int n = len(rng); n > 0; --n) {
      const int k = pick(rng);
      t += static_cast<char>(k < 4 ? any(rng) : k < 8 ? high(rng) : 'a' + k);
    }
    for (int cp : kBuiltin) ExpectSameDecoding(cp, t);
  }
}

TEST(BuiltinCodePages, ConvertBetweenBuiltinAndIconvPagesAsBefore) {
  const std::string text =
      "Ca\xF1"
      "a \x80 5 \x9F\x81 na\xEFve";
  for (auto fromTo : {std::pair{1252, 65001},
                      {1252, 850},
                      {850, 65001},
                      {1252, 1200},
                      {28591, 1252},
                      {65001, 1252},
                      {1252, 1252}}) {
    const int from = fromTo.first, to = fromTo.second;  // clang 14 cannot capture bindings
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    ExpectSame(Both([&] {
                 TConverted e;
                 e.ok = ConvertBetweenCodePages(from, to, text, e.bytes);
                 return e;
               }),
               "converting");
  }
  std::string out;
  EXPECT_FALSE(ConvertBetweenCodePages(1252, 65001, "", out));  // decodes to nothing
  EXPECT_FALSE(ConvertBetweenCodePages(1252, 99999, "x", out));
}

}  // namespace
}  // namespace qor
