// The line wrapper with the parameters of each of its callers, and the two folding helpers.
#include <gtest/gtest.h>

#include "smtp/MimeWrap.h"

using namespace qor;

namespace {

using Pieces = std::vector<std::string>;

// Cuts text into pieces with NextWrappedPiece and compares the list with what is expected. The
// position passed by reference is the only state between calls, and Wrap repeats the call until it
// reaches the end of the text, with a cap in case it stops moving. Body, BodyUnwrapped and Address
// build the option sets that the tables use. The last two tests check FoldHdrLine, which appends
// lines to a list, and FoldQuotedValue, which returns one string with the breaks in it.
Pieces Wrap(std::string_view text, const TWrapOptions& options) {
  Pieces out;
  std::size_t pos = 0;
  while (pos < text.size() && out.size() < 10000)
    out.push_back(NextWrappedPiece(text, options, pos));
  return out;
}

// Without the force flag at the end, the column is a wish: a word longer than m runs on to the
// next break character, so at 4 "abcdefghij klm" gives "abcdefghij " and "klm".
TWrapOptions Body(int m) {
  return {kWrapCrLf, kBodyBreakChars, "", m, false};
}
// The force flag cuts a word at column m if no break character comes before it. The default column
// is 998, as the 2000-letter row shows: 998 + 998 + 4.
TWrapOptions BodyUnwrapped(int m = kBodyUnwrappedMaxCol) {
  return {kWrapCrLf, kBodyBreakChars, "", m, true};
}
// With a column of 1 the text is cut at every separator it meets instead of being filled up to a
// width. The quote characters keep separators inside a name from counting.
TWrapOptions Address() {
  return {kWrapCrLf, kAddressBreakChars, kAddressQuoteChars, 1, false};
}

TEST(Wrapper, Table) {
  // The break string is removed from the pieces, while break characters stay in them. In
  // "abcd,\r\nxy" at column 4 the comma still joins the first piece, and the CR LF right after it
  // is swallowed rather than giving an empty piece. In the multibyte row column 4 falls between C3
  // and A9, so the piece grows to 5 bytes.
  struct Case {
    const char* What;
    std::string Text;
    TWrapOptions P;
    Pieces Want;
  } cases[] = {
      {"break at the last space", "hello world", {kWrapCrLf, " ", "", 5}, {"hello ", "world"}},
      {"body: break characters stay in the piece",
       "abcd efgh\r\nij",
       Body(5),
       {"abcd ", "efgh", "ij"}},
      {"body: a line break right after the cut is swallowed",
       "abcd,\r\nxy",
       Body(4),
       {"abcd,", "xy"}},
      {"body: a word longer than the column grows to the next break",
       "abcdefghij klm",
       Body(4),
       {"abcdefghij ", "klm"}},
      {"body: lines end at CR LF", "one\r\ntwo\r\n", Body(76), {"one", "two"}},
      {"body: empty lines", "\r\n\r\nx", Body(76), {"", "", "x"}},
      {"body: lone CR and LF are ordinary bytes", "a\rb\nc", Body(76), {"a\rb\nc"}},
      {"unwrapped: hard cut at the column",
       std::string(2000, 'a') + "\r\nb",
       BodyUnwrapped(),
       {std::string(998, 'a'), std::string(998, 'a'), std::string(4, 'a'), "b"}},
      {"unwrapped: hard cut, small column", "abcdefghij", BodyUnwrapped(4), {"abcd", "efgh", "ij"}},
      {"unwrapped: a break character before the column wins",
       "ab cdefg",
       BodyUnwrapped(4),
       {"ab ", "cdef", "g"}},
      {"force: cut before a quote, keep the quote whole",
       "ab\"cd ef\"gh",
       {kWrapCrLf, " ", "\"", 3, true},
       {"ab", "\"cd ef\"", "gh"}},
      {"address list: split after each separator outside quotes",
       "\"Doe, John\" <j@x>, b@y;c@z",
       Address(),
       {"\"Doe, John\" <j@x>,", " b@y;", "c@z"}},
      {"address list: single quotes protect too",
       "'a,b' <x@y>,c",
       Address(),
       {"'a,b' <x@y>,", "c"}},
      {"address list: an unclosed quote keeps the rest together",
       "O'Neil <o@x>, b",
       Address(),
       {"O'Neil <o@x>, b"}},
      {"address list: CR LF inside quotes does not break",
       "\"a\r\nb\", c",
       Address(),
       {"\"a\r\nb\",", " c"}},
      {"header fold break string",
       "Subject: abc\r\n\tdef",
       {kWrapCrLfTab, kHeaderFoldBreakChars, "", 76},
       {"Subject: abc", "def"}},
      {"CR LF without the TAB does not end a folded piece",
       "a\r\nb",
       {kWrapCrLfTab, " ", "", 76},
       {"a\r\nb"}},
      {"multibyte: the hard cut keeps a character whole",
       "abc\xC3\xA9"
       "d",
       {kWrapCrLf, kBodyBreakChars, "", 4, true, true, 65001},
       {"abc\xC3\xA9", "d"}},
      {"without the multibyte flag the cut splits it",
       "abc\xC3\xA9"
       "d",
       {kWrapCrLf, kBodyBreakChars, "", 4, true, false, 65001},
       {"abc\xC3",
        "\xA9"
        "d"}},
      {"UTF-7 is never treated as multibyte",
       "abc+AOk-d",
       {kWrapCrLf, "", "", 4, true, true, 65000},
       {"abc+", "AOk-", "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.Text, c.P), c.Want) << c.What;
}

TEST(Wrapper, EndAndOutOfRangePositions) {
  const TWrapOptions kSpaces{.BreakChars = " ", .MaxCol = 76};
  std::size_t pos = 0;
  EXPECT_EQ(NextWrappedPiece("tail", kSpaces, pos), "tail");
  EXPECT_EQ(pos, kWrapEnd);
  // A call with the end position is allowed: it returns an empty piece and leaves the position as
  // it is.
  EXPECT_EQ(NextWrappedPiece("tail", kSpaces, pos), "");
  EXPECT_EQ(pos, kWrapEnd);
  pos = 0;
  // Called directly because Wrap would not call the wrapper at all for empty text.
  EXPECT_EQ(NextWrappedPiece("", kSpaces, pos), "");
  EXPECT_EQ(pos, kWrapEnd);
}

TEST(Wrapper, ForcedPiecesNeverExceedTheColumnAndLoseNothing) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += (i % 7 == 0) ? "word, " : (i % 13 == 0 ? "\r\n" : "xyzzy");
  for (int m : {1, 2, 5, 17, 76}) {
    Pieces pieces = Wrap(text, BodyUnwrapped(m));
    std::string joined;
    for (const std::string& p : pieces) {
      // The limit is strict here since the force flag is set and the multibyte flag, which may
      // lengthen a piece, is not.
      EXPECT_LE(p.size(), static_cast<std::size_t>(m));
      joined += p;
    }
    std::string stripped;  // the pieces hold everything but the line breaks
    // Skips both bytes of each CR LF, because the wrapper drops those and nothing else.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text.compare(i, 2, "\r\n") == 0)
        ++i;
      else
        stripped += text[i];
    EXPECT_EQ(joined, stripped) << m;
  }
}

TEST(FoldHdrLine, Table) {
  std::string aaaa;
  for (int i = 0; i < 20; ++i) aaaa += "aaaa ";
  // Joins n words with single blanks and none at the end, just as a folded line comes out.
  auto groups = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " aaaa" : "aaaa");
    return s;
  };
  // "X-Long: " and 13 groups take 8 + 64 = 72 characters; a 14th would make 77, so 7 groups go to
  // the TAB line. The 100-letter token is not cut but moves whole to a line of its own, and the
  // blank before the break is dropped.
  struct Case {
    std::string Line;
    Pieces Want;
  } cases[] = {
      {"Subject: ", {"Subject:"}},
      {"Subject: hello  ", {"Subject: hello"}},
      {"X-Long: " + aaaa, {"X-Long: " + groups(13), "\t" + groups(7)}},
      {"Subject: abc\r\n\tdef", {"Subject: abc", "\tdef"}},
      {"X-Token: " + std::string(100, 'z'), {"X-Token:", "\t" + std::string(100, 'z')}},
  };
  for (const Case& c : cases) {
    TStringList lines;
    // The line already in the list shows that folding appends and leaves earlier fields alone.
    lines.Add("Existing: kept");
    FoldHdrLine(lines, c.Line, 1252, false);
    Pieces want = {"Existing: kept"};
    want.insert(want.end(), c.Want.begin(), c.Want.end());
    EXPECT_EQ(lines.Lines, want) << c.Line;
  }
}

TEST(FoldQuotedValue, Table) {
  EXPECT_EQ(FoldQuotedValue("short name.pdf", kNameFoldBreakChars, kNameFoldWidth),
            "short name.pdf");
  // A value without break characters is cut hard at 63 and continues after CR LF and a TAB.
  EXPECT_EQ(FoldQuotedValue(std::string(70, 'a'), kNameFoldBreakChars, kNameFoldWidth),
            std::string(63, 'a') + "\r\n\t" + std::string(7, 'a'));
  // A cut at 63 would fall between the two dots. The break goes before them instead, after 62
  // letters, so both dots open the next line.
  EXPECT_EQ(FoldQuotedValue(std::string(62, 'a') + ".." + std::string(6, 'a'), kNameFoldBreakChars,
                            kNameFoldWidth),
            std::string(62, 'a') + "\r\n\t.." + std::string(6, 'a'));
  EXPECT_EQ(FoldQuotedValue("", kNameFoldBreakChars, kNameFoldWidth), "");
}

}  // namespace
