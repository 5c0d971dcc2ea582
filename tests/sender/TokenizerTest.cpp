#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sender/Tokenizer.h"

using namespace qor;

namespace {

std::vector<std::string> Tokens(const TTokenState& t) {
  return std::vector<std::string>(t.Tokens.begin(), t.Tokens.begin() + t.TokenCount);
}

std::vector<std::string> TagTokens(const std::string& line, char decimal = '.') {
  TTokenState t;
  t.DecimalSeparator = decimal;
  t.ParseTag(line);
  return Tokens(t);
}

using V = std::vector<std::string>;

struct TagCase {
  const char* line;
  V want;
};

TEST(Tokenizer, TokenKindsAndSeparators) {
  const TagCase cases[] = {
      {R"(<FROM NAME="Sales Desk" EMAIL="sales@example.com">)",
       {"FROM", "NAME", "=", "Sales Desk", "EMAIL", "=", "sales@example.com"}},
      {"<to email='ann@example.com'>", {"TO", "EMAIL", "=", "ann@example.com"}},
      {"<SUBJECT CONTENT=Invoice 10/2024>", {"SUBJECT", "CONTENT", "=", "INVOICE", "10", "/2024"}},
      {"<EMAIL CONFIRM=Y>", {"EMAIL", "CONFIRM", "=", "Y"}},
      {"<X EMAIL=ann@example.com>", {"X", "EMAIL", "=", "ANN", "EXAMPLE", "COM"}},
      // word: "/" or letter first; "-", "/", digits, "_" continue it
      {"<a_b-c/d9 /x _y>", {"A_B-C/D9", "/X", "Y"}},
      // number: digits first; "%", "-", digits and the decimal separator continue it
      {"<1-2%3.5x 4,5>", {"1-2%3.5", "X", "4", "5"}},
      // "=" is a token by itself, also doubled
      {"<a==b>", {"A", "=", "=", "B"}},
      // quotes: the other quote kind is plain text inside; empty quotes are a token
      {R"(<q "it's" 'say "hi"' "">)", {"Q", "it's", "say \"hi\"", ""}},
      // unterminated quote runs to the end of the tag text
      {R"(<q "open text>)", {"Q", "open text"}},
      // separators: tab, punctuation, bytes 128-255, control characters
      {"<a\tb;c.d\xE9"
       "e\x01"
       "f>",
       {"A", "B", "C", "D", "E", "F"}},
      // keyword in quotes keeps its case
      {R"(<"from" NAME="x">)", {"from", "NAME", "=", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TagTokens(c.line), c.want) << c.line;
}

TEST(Tokenizer, DecimalSeparatorIsTheLocales) {
  EXPECT_EQ(TagTokens("<v 4.50 4,50>", '.'), (V{"V", "4.50", "4", "50"}));
  EXPECT_EQ(TagTokens("<v 4.50 4,50>", ','), (V{"V", "4", "50", "4,50"}));
  // The default comes from LC_NUMERIC without touching the process locale.
  TTokenState t;
  EXPECT_EQ(t.DecimalSeparator, LocaleDecimalSeparator());
}

TEST(Tokenizer, TagTextIsBetweenFirstLessAndFirstGreater) {
  const TagCase cases[] = {
      {"before <TO a> after <CC b>", {"TO", "A"}},
      {"<>", {}},
      {"a > b < c", {}},
      {"<TO EMAIL='x'", {}},  // no ">": no command
      {"no tag at all", {}},
      {"< ;; >", {}},  // a tag of separators only
      {"Hello <b>world</b>", {"B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TagTokens(c.line), c.want) << c.line;
}

TEST(Tokenizer, KeepsTheFirst150Tokens) {
  std::string tag = "<";
  for (int i = 0; i < 400; ++i) tag += "w" + std::to_string(i) + " ";
  tag += ">";
  TTokenState t;
  t.ParseTag(tag);
  ASSERT_EQ(t.TokenCount, TTokenState::kMaxTokens);
  EXPECT_EQ(t.Tokens[0], "W0");
  EXPECT_EQ(t.Tokens[149], "W149");

  // The cursor never leaves the slots however far it is pushed.
  t.TokenCursor = 148;
  EXPECT_EQ(t.NextToken(), "W149");
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(t.NextToken(), "");
  EXPECT_EQ(t.CurrentToken(), "");

  // A shorter tag afterwards leaves stale slots unreachable.
  t.ParseTag("<A B>");
  EXPECT_EQ(t.TokenCount, 2);
  t.TokenCursor = 2;
  EXPECT_EQ(t.CurrentToken(), "");
}

TEST(Tokenizer, CursorReadsFromOneAfterKeyword) {
  TTokenState t;
  t.ParseTag("<VAR A=1>");
  t.TokenCursor = 0;
  EXPECT_EQ(t.CurrentToken(), "VAR");
  EXPECT_EQ(t.NextToken(), "A");
  EXPECT_EQ(t.NextToken(), "=");
  EXPECT_EQ(t.NextToken(), "1");
  EXPECT_EQ(t.NextToken(), "");
  t.TokenCursor = -1;
  EXPECT_EQ(t.CurrentToken(), "");
  EXPECT_EQ(t.NextToken(), "VAR");
}

TEST(SplitText, PiecesAndEmptyPieces) {
  const struct {
    const char* text;
    V want;
  } cases[] = {
      {"a;b", {"a", "b"}}, {"a;;b", {"a", "", "b"}},
      {"a;", {"a"}},       {"", {}},
      {";", {""}},         {"x@example.com; y@example.com;", {"x@example.com", " y@example.com"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, ";"), c.want) << c.text;
  EXPECT_EQ(SplitText("a;b", ""), (V{"a;b"}));
}

TEST(ConvertOemChars, TableOnlyWhenOn) {
  const std::string oem = "\xA4\xA5\xA0\x82\xA1\xA2\xA3\x84\x89\x8B\x94\x81\x85\x8A\x8D\x95\x97";
  const std::string ansi = "\xF1\xD1\xE1\xE9\xED\xF3\xFA\xE4\xEB\xEF\xF6\xFC\xE0\xE8\xEC\xF2\xF9";
  EXPECT_EQ(ConvertOemChars(oem, true), ansi);
  EXPECT_EQ(ConvertOemChars(oem, false), oem);
  // Every other byte stays, including accented capitals other than N-tilde and a NUL.
  std::string others;
  for (int b = 0; b < 256; ++b)
    if (oem.find(static_cast<char>(b)) == std::string::npos) others.push_back(static_cast<char>(b));
  EXPECT_EQ(ConvertOemChars(others, true), others);
}

}  // namespace
