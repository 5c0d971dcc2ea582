// The charset table, the code-page classes and conversion between code pages.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "smtp/Charset.h"

using namespace qor;

namespace {

TEST(CharsetTable, FixedRows) {
  // The first two rows are special: row 0 stands for the system code page and row 1 for "not
  // supported". Real charsets start at row 2, which is why the loops below do too.
  const auto& t = CharsetTable();
  ASSERT_EQ(t.size(), 80u);
  EXPECT_EQ(t[0].CodePage, 1252);
  EXPECT_EQ(t[0].Names, "windows-1252");  // taken from the system code page's own row
  EXPECT_EQ(t[1].CodePage, kCodePageNotSupported);
  EXPECT_EQ(t[1].Names, "");
  EXPECT_EQ(t[2].CodePage, 65001);
  EXPECT_EQ(t[24].Names, "iso-2022-jp");
  EXPECT_EQ(t[79].CodePage, 20261);
  for (std::size_t i = 2; i < t.size(); ++i) {
    // Code page 1252 is in row 0 and again in a row of its own; the lookup must return the latter.
    // The check also fails if two rows from 2 on share a code page.
    EXPECT_EQ(CharsetRowOfCodePage(t[i].CodePage), static_cast<int>(i)) << t[i].Names;
    // Names is a list separated by single blanks, so two in a row would mean an empty name.
    EXPECT_EQ(t[i].Names.find("  "), std::string::npos);
  }
}

TEST(CharsetTable, CodePageFromName) {
  struct Case {
    const char* Name;
    bool Valid;
    int CodePage;
  } cases[] = {
      {"LATIN1", true, 28591},
      {"csisolatin1", true, 28591},
      {"iso_8859-1:1987", true, 28591},
      {"ISO-8859-1", true, 28591},
      {"windows-1252", true, 1252},
      {"utf-8", true, 65001},
      {"UTF-16", true, 1200},
      {"shift_jis", true, 932},
      {"gbk", true, 936},
      {"iso-2022-jp", true, 50220},
      {"utf-7", true, 65000},
      {"koi8-r", true, 20866},
      {"us", true, 20127},
      {"asmo-708", true, 28596},
      {"hz-gb-2312", false, 52936},  // in the table, but this system has no HZ converter
      {"", false, kCodePageNotSupported},
      {" latin1", false, kCodePageNotSupported},  // whole names only, no trimming
      {"latin", false, kCodePageNotSupported},
      {"latin1 l1", false, kCodePageNotSupported},
      {"klingon", false, kCodePageNotSupported},
  };
  for (const Case& c : cases) {
    int cp = -1;
    // The result and the code page are checked apart, because a false result can still set a code
    // page: "hz-gb-2312" is known to the table and yields 52936 although it cannot be used here.
    EXPECT_EQ(CodePageFromCharsetName(c.Name, cp), c.Valid) << c.Name;
    EXPECT_EQ(cp, c.CodePage) << c.Name;
  }
}

// Several code pages may lead to one name: 708 and 28591 give their ISO names, and 0 stands for
// the system code page. A number that is not in the table gives an empty name.
TEST(CharsetTable, NameFromCodePage) {
  struct Case {
    int CodePage;
    const char* Name;
  } cases[] = {{708, "iso-8859-6"},
               {28591, "iso-8859-1"},
               {0, "windows-1252"},
               {1252, "windows-1252"},
               {50222, "iso-2022-jp-2"},
               {20127, "us-ascii"},
               {12345, ""},
               {kCodePageNotSupported, ""},
               {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(CharsetNameFromCodePage(c.CodePage), c.Name) << c.CodePage;
}

TEST(CharsetTable, EveryAvailableRowRoundTrips) {
  // Each canonical name leads back to its code page, and the table's usual charsets exist here.
  int available = 0;
  for (std::size_t i = 2; i < CharsetTable().size(); ++i) {
    const TCharsetRow& row = CharsetTable()[i];
    std::string name = CharsetNameFromCodePage(row.CodePage);
    int cp = 0;
    // Only counts the rows whose converter exists. The next check applies to the others as well,
    // since the code page is reported for them too.
    if (CodePageFromCharsetName(name, cp)) ++available;
    EXPECT_EQ(cp, row.CodePage) << name;
  }
  // Rows 2 to 79 are 78 charsets, so up to eight may lack a converter on the system that runs the
  // test.
  EXPECT_GE(available, 70);
  for (int cp : {65001, 1250, 1252, 28591, 28605, 932, 936, 949, 950, 50220, 65000, 1200, 20127})
    EXPECT_TRUE(IsValidCodePage(cp)) << cp;
}

TEST(CharsetTable, CodePageClasses) {
  // The lists pin the edges of the classes. 1145 and 1147 are single-byte but 1146 is not, so this
  // is no simple range. Zero is not resolved to the system code page here and counts as not
  // single-byte.
  for (int cp : {37, 708, 862, 1140, 1145, 1147, 1252, 10000, 20106, 20866, 28599, 38598})
    EXPECT_TRUE(IsSingleByteCodePage(cp)) << cp;
  for (int cp : {1146, 1148, 1047, 28603, 20261, 65001, 932, 50220, 0, 1200})
    EXPECT_FALSE(IsSingleByteCodePage(cp)) << cp;
  // The 57xxx group runs from 57002 to 57011, with 57012 already outside, and 50223 is a gap
  // between its neighbours.
  for (int cp :
       {50220, 50221, 50222, 50225, 50227, 50229, 51932, 52936, 54936, 57002, 57011, 65000})
    EXPECT_TRUE(IsStatefulCodePage(cp)) << cp;
  for (int cp : {50223, 65001, 932, 1252, 57012}) EXPECT_FALSE(IsStatefulCodePage(cp)) << cp;
  // Row 0 of the table and the name for code page 0 rest on this value.
  EXPECT_EQ(SystemCodePage(), 1252);
  EXPECT_TRUE(SystemCodePageIsSingleByte());
}

TEST(ConvertCodePage, Table) {
  const std::string jp = "\xE6\x97\xA5\xE6\x9C\xAC";  // "Japan" in UTF-8
  // Text and Want are std::string, so a row can hold NULs if it gives the length, as the UTF-16
  // row does with 8 bytes for four characters. The row with "a\xFF" splits its literal because 'b'
  // would otherwise be read as a third hex digit.
  struct Case {
    std::string Text;
    int From, To;
    std::string Want;
  } cases[] = {
      {"Caf\xE9", 1252, 28591, "Caf\xE9"},
      {"Caf\xE9", 1252, 65001, "Caf\xC3\xA9"},
      {"Caf\xC3\xA9", 65001, 1252, "Caf\xE9"},
      {"\x80 5", 1252, 65001, "\xE2\x82\xAC 5"},
      {"\x80 5", 1252, 28591, "? 5"},        // the target lacks the euro sign
      {"\x81\x8D", 1252, 1252, "\x81\x8D"},  // equal code pages: bytes untouched
      {"\xFF\xFE", 65001, 65001, "\xFF\xFE"},
      {"", 1252, 65001, ""},
      {"a\xFF"
       "b",
       65001, 1252, "a?b"},      // undecodable byte substituted
      {"abc", 1252, 99999, ""},  // unknown code page
      {"abc", 99999, 1252, ""},
      {jp, 65001, 932, "\x93\xFA\x96\x7B"},  // multibyte target
      {"\x93\xFA\x96\x7B", 932, 65001, jp},
      {jp, 65001, 936, "\xC8\xD5\xB1\xBE"},
      {jp, 65001, 50220, "\x1B$BF|K\\\x1B(B"},  // stateful: ends back in ASCII
      {"a" + jp + "b", 65001, 50220, "a\x1B$BF|K\\\x1B(Bb"},
      {"\x1B$BF|K\\\x1B(B", 50220, 65001, jp},
      {"Caf\xE9", 1252, 65000, "Caf+AOk-"},
      {"Caf\xE9", 1252, 1200, std::string("C\0a\0f\0\xE9\0", 8)},
      {"Caf\xE9", 1252, 20127, "Caf?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertCodePage(c.Text, c.From, c.To), c.Want)
        << c.Text << " " << c.From << "->" << c.To;
}

TEST(ConvertCodePage, LongTextBeyondTheFixedBuffer) {
  std::string latin;
  // Runs through C0 to FF again and again. Each of these characters takes two bytes in UTF-8, so
  // 5000 bytes must grow to exactly 10000.
  for (int i = 0; i < 5000; ++i) latin += static_cast<char>(0xC0 + i % 64);
  std::string utf8 = ConvertCodePage(latin, 1252, 65001);
  EXPECT_EQ(utf8.size(), 10000u);
  EXPECT_EQ(ConvertCodePage(utf8, 65001, 1252), latin);
}

// CharLengthAt gives the number of bytes to step over at Pos. It is at least 1, even for a stray
// byte or empty text, so a loop that advances by it always moves on. In 50220 an escape sequence
// is not taken as a unit: its first byte counts as 1.
TEST(CodePage, CharacterLengths) {
  struct Case {
    int CodePage;
    std::string Text;
    std::size_t Pos, Want;
  } cases[] = {
      {65001, "a\xC3\xA9", 1, 2},
      {65001, "\xE6\x97\xA5", 0, 3},
      {65001, "\xF0\x9F\x98\x80", 0, 4},
      {65001, "\xE6\x97", 0, 2},  // truncated: never past the end
      {65001, "\x80", 0, 1},
      {932, "\x93\xFA", 0, 2},
      {932, "\xB1", 0, 1},
      {936, "\xC8\xD5", 0, 2},
      {54936, "\x81\x30\x81\x30", 0, 4},
      {51932, "\x8F\xA1\xA1", 0, 3},
      {1252, "\xE9\xE9", 0, 1},
      {50220, "\x1B$B", 0, 1},
      {1200, std::string("a\0", 2), 0, 2},
      {65001, "", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CharLengthAt(c.CodePage, c.Text, c.Pos), c.Want) << c.CodePage << " " << c.Text;
}

}  // namespace
