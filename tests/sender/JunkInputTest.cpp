// Hostile command files and templates: the reader must end, quickly, without crashing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>

#include "CommandReaderSupport.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::ReaderFixture;

namespace {

// About one byte in three comes from bias, so characters that matter to the parser turn up often;
// the rest take any value. The bias must not be empty, because its size is used as a divisor.
std::string RandomBytes(std::mt19937& rng, std::size_t n, const std::string& bias) {
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    s.push_back(rng() % 3 == 0 ? bias[rng() % bias.size()] : static_cast<char>(rng() & 0xFF));
  return s;
}

struct JunkCase {
  const char* name;
  std::string (*make)();
};

std::string BinaryWithTagCharacters() {
  // The seed is fixed, so every run reads the same bytes and a failure can be repeated.
  std::mt19937 rng(3);
  return RandomBytes(rng, 200000, "<>\"'=\r\n#/ ?!-ABTVMEO");
}
std::string UnbalancedTags() {
  std::string s;
  for (int i = 0; i < 2000; ++i) s += "<TO EMAIL=\"a\n>>> <<< <FROM NAME='x\n<MEMO\n<ENDMEMO\n";
  return s;
}
// Two lines of over 20 million characters each: one long quoted value, and a memo line of blanks
// with a single letter at its end.
std::string EnormousLine() {
  return "<MESSAGE CONTENT=\"" + std::string(20u << 20, 'x') + "\">\n<MEMO>\n" +
         std::string(20u << 20, ' ') + "y\n<ENDMEMO>";
}
// The first line holds 50000 complete tags, the second a single tag with 100000 attributes, far
// more than a sensible token table would hold.
std::string ThousandsOfTagsOnOneLine() {
  std::string s;
  for (int i = 0; i < 50000; ++i) s += "<TO EMAIL='a" + std::to_string(i) + "@x'> ";
  s += "\n<";
  for (int i = 0; i < 100000; ++i) s += "NAME=x ";
  return s + ">";
}
// The index runs over 1000 names, so each variable is set 100 times. Values point at V0 to V6, and
// the first round makes V0 refer to itself.
std::string ManyCommands() {
  std::string s;
  for (int i = 0; i < 100000; ++i)
    s += "<VAR V" + std::to_string(i % 1000) + "=\"<?V" + std::to_string(i % 7) +
         "?>\">\n<BLOCK R P>\n";
  return s;
}

const JunkCase kJunk[] = {
    {"binary", BinaryWithTagCharacters}, {"unbalanced", UnbalancedTags},
    {"enormous_lines", EnormousLine},    {"tags_on_one_line", ThousandsOfTagsOnOneLine},
    {"many_commands", ManyCommands},
};

class Junk : public ::testing::TestWithParam<JunkCase> {};

TEST_P(Junk, ReadsWithoutCrashOrHang) {
  ReaderFixture f;
  auto start = std::chrono::steady_clock::now();
  f.Run(GetParam().make());
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
  // However many words a tag holds, the token count has to stay within its limit.
  EXPECT_LE(f.Tok.TokenCount, TTokenState::kMaxTokens);
}

INSTANTIATE_TEST_SUITE_P(CommandFiles, Junk, ::testing::ValuesIn(kJunk),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Junk, OneTagOnALineOnlyTheFirstCounts) {
  ReaderFixture f;
  f.Run(ThousandsOfTagsOnOneLine());
  EXPECT_EQ(f.Fields.ToList, " <a0@x>");
}

TEST(Junk, HostileTemplate) {
  std::mt19937 rng(5);
  const qor::test::TempDir dir{"qor_junk"};
  std::string path = (dir.path / "junk.htm").string();
  {
    std::ofstream t(path, std::ios::binary | std::ios::trunc);
    t << "<!--?BLOCK R?-->\n<?A?><?B?>\n<!--?ENDBLOCK?-->\n<!--?PASTE P?-->\n";
    t << RandomBytes(rng, 300000, "<?>!-&lt;gt;ABPR \r\n");
  }
  ReaderFixture f;
  std::string cmd = "<TEMPLATE FILE=\"" + path +
                    "\">\n<VAR A=\"<?B?>x<?A?>\">\n<VAR B=\"<?A?><!--?PASTE P?-->\">\n";
  for (int i = 0; i < 2000; ++i) cmd += "<BLOCK R P>\n";
  auto start = std::chrono::steady_clock::now();
  f.Run(cmd);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
