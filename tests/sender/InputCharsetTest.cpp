// How command files and templates are read: UTF-8 when marked or valid with multi-byte
// characters, windows-1252 otherwise, and what the InputCharset setting changes.
#include <gtest/gtest.h>

#include "sender/InputCharset.h"

using namespace qor;

TEST(DetectInputCodePage, DecidesByMarkValidityAndSetting) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    TInputCharset setting;
    int want;
    std::vector<std::string> after;  // empty: the lines stay as they were
  } cases[] = {
      {"ascii", {"<TO EMAIL=\"a@b.c\">", ""}, icAuto, 0, {}},
      {"utf-8", {"<SUBJECT CONTENT=\"f\xC3\xBCr\">"}, icAuto, kCodePageUtf8, {}},
      {"1252", {"<SUBJECT CONTENT=\"f\xFCr\">"}, icAuto, kInput1252, {}},
      {"valid line, then a 1252 one", {"\xC3\xBC", "\x80"}, icAuto, kInput1252, {}},
      {"overlong form", {"\xC0\xAF"}, icAuto, kInput1252, {}},
      {"surrogate", {"\xED\xA0\x80"}, icAuto, kInput1252, {}},
      {"cut character", {"ab\xE2\x82"}, icAuto, kInput1252, {}},
      {"mark", {"\xEF\xBB\xBF<TO>", "x"}, icAuto, kCodePageUtf8, {"<TO>", "x"}},
      {"mark, broken byte", {"\xEF\xBB\xBFx\xFC"}, icAuto, kCodePageUtf8, {"x\xEF\xBF\xBD"}},
      {"forced 1252", {"f\xC3\xBCr"}, icWindows1252, kInput1252, {}},
      {"forced 1252 drops the mark", {"\xEF\xBB\xBFx"}, icWindows1252, kInput1252, {"x"}},
      {"forced utf-8 repairs",
       {"ascii", "f\xFCr"},
       icUtf8,
       kCodePageUtf8,
       {"ascii", "f\xEF\xBF\xBDr"}},
  };
  for (auto& c : cases) {
    // The lines as a file holds them, with each kind of line end.
    std::string text;
    const char* ends[] = {"\r\n", "\n", "\r"};
    for (std::size_t i = 0; i < c.lines.size(); ++i) text += c.lines[i] + ends[i % 3];
    TTextLines lines;
    lines.SetText(text);
    EXPECT_EQ(DetectInputCodePage(lines, c.setting), c.want) << c.label;
    std::vector<std::string> read;
    for (std::string_view line : lines) read.emplace_back(line);
    EXPECT_EQ(read, c.after.empty() ? c.lines : c.after) << c.label;
  }
}

TEST(InputCharsetFromSetting, KnowsTheThreeValuesInAnyCase) {
  EXPECT_EQ(InputCharsetFromSetting(" UTF-8 "), icUtf8);
  EXPECT_EQ(InputCharsetFromSetting("Windows-1252"), icWindows1252);
  EXPECT_EQ(InputCharsetFromSetting("auto"), icAuto);
  EXPECT_EQ(InputCharsetFromSetting("latin9"), icAuto);
}

TEST(ConvertHtmlText, KeepsEveryCharacterOfThePage) {
  // windows-1252 into UTF-8 loses nothing; UTF-8 into windows-1252 keeps what fits and writes
  // the rest as character references.
  EXPECT_EQ(ConvertHtmlText("45 \x80 f\xFCr", kInput1252, kCodePageUtf8),
            "45 \xE2\x82\xAC f\xC3\xBCr");
  EXPECT_EQ(ConvertHtmlText("\xE2\x82\xAC \xC3\xBC \xE8\xAB\x8B \xF0\x9F\x98\x80", kCodePageUtf8,
                            kInput1252),
            "\x80 \xFC &#35531; &#128512;");
  EXPECT_EQ(ConvertHtmlText("plain <b>ascii</b>", kCodePageUtf8, kInput1252), "plain <b>ascii</b>");
}
