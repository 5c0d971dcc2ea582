#include <gtest/gtest.h>

#include "platform/StringList.h"
#include "platform/Strings.h"

using namespace qor;

TEST(Strings, TrimDropsControlAndBlankOnly) {
  EXPECT_EQ(Trim(std::string("\x01\t a b \r\n\x1f", 10)), "a b");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // code 160 is not trimmed
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
}

TEST(Strings, CaseMappingIsAsciiOnly) {
  EXPECT_EQ(UpperCase("abz\xE9"), "ABZ\xE9");
  EXPECT_EQ(LowerCase("ABZ\xC9"), "abz\xC9");
  EXPECT_TRUE(SameText("SendMail", "SENDMAIL"));
}

TEST(Strings, StrToIntDef) {
  struct Case {
    const char* in;
    int def;
    int want;
  } cases[] = {{"0", 5, 0},  {"-1", 5, -1}, {"+7", 5, 7},          {"yes", 5, 5}, {"", 5, 5},
               {" 1", 5, 5}, {"1x", 5, 5},  {"99999999999", 5, 5}, {"-", 5, 5}};
  for (auto& c : cases) EXPECT_EQ(StrToIntDef(c.in, c.def), c.want) << c.in;
}

TEST(StringList, LoadsAnyLineEndAndSavesCrLf) {
  TStringList l;
  l.SetText("a\r\nb\nc\rd");
  EXPECT_EQ(l.Lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  l.SetText("a\r\n\r\n");
  EXPECT_EQ(l.Lines, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(l.Text(), "a\r\n\r\n");
}
