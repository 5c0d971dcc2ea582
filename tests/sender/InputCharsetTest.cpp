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
      {"utf-8", {"<SUBJECT CONTENT=\"f\xC3\xBCr\">"}, icAuto, kInputUtf8, {}},
      {"1252", {"<SUBJECT CONTENT=\"f\xFCr\">"}, icAuto, kInput1252, {}},
      {"valid line, then a 1252 one", {"\xC3\xBC", "\x80"}, icAuto, kInput1252, {}},
      {"overlong form", {"\xC0\xAF"}, icAuto, kInput1252, {}},
      {"surrogate", {"\xED\xA0\x80"}, icAuto, kInput1252, {}},
      {"cut character", {"ab\xE2\x82"}, icAuto, kInput1252, {}},
      {"mark", {"\xEF\xBB\xBF<TO>", "x"}, icAuto, kInputUtf8, {"<TO>", "x"}},
      {"mark, broken byte", {"\xEF\xBB\xBFx\xFC"}, icAuto, kInputUtf8, {"x\xEF\xBF\xBD"}},
      {"forced 1252", {"f\xC3\xBCr"}, icWindows1252, kInput1252, {}},
      {"forced 1252 drops the mark", {"\xEF\xBB\xBFx"}, icWindows1252, kInput1252, {"x"}},
      {"forced utf-8 repairs",
       {"ascii", "f\xFCr"},
       icUtf8,
       kInputUtf8,
       {"ascii", "f\xEF\xBF\xBDr"}},
  };
  for (auto& c : cases) {
    TStringList lines;
    lines.Lines = c.lines;
    EXPECT_EQ(DetectInputCodePage(lines, c.setting), c.want) << c.label;
    EXPECT_EQ(lines.Lines, c.after.empty() ? c.lines : c.after) << c.label;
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
  EXPECT_EQ(ConvertHtmlText("45 \x80 f\xFCr", kInput1252, kInputUtf8),
            "45 \xE2\x82\xAC f\xC3\xBCr");
  EXPECT_EQ(ConvertHtmlText("\xE2\x82\xAC \xC3\xBC \xE8\xAB\x8B \xF0\x9F\x98\x80", kInputUtf8,
                            kInput1252),
            "\x80 \xFC &#35531; &#128512;");
  EXPECT_EQ(ConvertHtmlText("plain <b>ascii</b>", kInputUtf8, kInput1252), "plain <b>ascii</b>");
}
