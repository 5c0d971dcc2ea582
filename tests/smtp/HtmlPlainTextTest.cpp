// The plain-text rendering of an HTML page.
#include <gtest/gtest.h>

#include "smtp/HtmlPlainText.h"

using namespace qor;

namespace {

// Gives HtmlToPlainText whole pages as lists of lines and compares the lines that come back. The
// table rows share one parameterized test under code page 1252. Two tests after it cover a
// character that the code page lacks and pages with nothing to show.
struct TRenderCase {
  const char* Name;
  TStringList Html;
  TStringList Text;
};

// Expected bytes are windows-1252: \x80 is the euro sign and \xe9 is e with an acute accent. The
// literal is split after \x80 because the 5 that follows would otherwise be read as another hex
// digit of the escape.
const TRenderCase kCases[] = {
    {"FoldsBlanksAndLineEndsLikeABrowser",
     {"<p>Dear   customer,", "  your invoice", "is attached.</p>"},
     {"Dear customer, your invoice is attached."}},
    {"BreaksLinesAtBrAndSetsParagraphsApart",
     {"<h1>Invoice 42</h1><p>Line one<br>Line two<BR/>Line three</p><p>Bye</p>"},
     {"Invoice 42", "", "Line one", "Line two", "Line three", "", "Bye"}},
    {"LeavesOutHeadScriptStyleAndComments",
     {"<html><head><title>T</title><style>p{color:red}</style></head>",
      "<body><!-- hidden <p>x</p> --><script>var a='<p>';</script>Shown</body></html>"},
     {"Shown"}},
    {"KeepsLinkTargetsInBrackets",
     {"See <a href=\"https://example.com/x?a=1&amp;b=2\">our site</a>, "
      "<a href='https://example.com'>https://example.com</a>, "
      "<a href=\"mailto:a@b.c\">a@b.c</a> and <a href=\"#top\">top</a>."},
     {"See our site [https://example.com/x?a=1&b=2], https://example.com, a@b.c and top."}},
    {"DecodesEntitiesIntoTheCodePage",
     {"Caf&eacute; &amp; cr&#232;me &lt;b&gt; &#x20AC;5 &euro; &#8364; &copy; &bogus; & x"},
     {"Caf\xe9 & cr\xe8me <b> \x80"
      "5 \x80 \x80 \xa9 &bogus; & x"}},
    {"ListsAndTables",
     {"<ul><li>one</li><li>two</li></ul>",
      "<table><tr><th>Item</th><th>Price</th></tr><tr><td>Pen</td><td>1.00</td></tr></table>"},
     {"- one", "- two", "Item\tPrice", "Pen\t1.00"}},
    {"PreformattedTextKeepsItsLines",
     {"<pre>a   b", "  c</pre>after"},
     {"a   b", "  c", "", "after"}},
    {"NeverMoreThanOneEmptyLineAndNoneAtTheEnds",
     {"<p></p><p></p><div>x</div><p></p><p></p><p>y</p><br><br><br>"},
     {"x", "", "y"}},
    {"AnUnclosedTagOrLoneBracketIsNotLost", {"a < b and c <d"}, {"a < b and c"}},
};

class HtmlToPlainTextRenders : public ::testing::TestWithParam<TRenderCase> {};

TEST_P(HtmlToPlainTextRenders, AsAReaderWouldSeeThePage) {
  const TRenderCase& c = GetParam();
  // Whole line lists are compared, so a stray empty line fails a row just as wrong text does.
  EXPECT_EQ(HtmlToPlainText(c.Html, 1252).Lines, c.Text.Lines);
}

// The row's Name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlToPlainTextRenders, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.Name); });

TEST(HtmlToPlainText, ACharacterTheCodePageLacksBecomesAQuestionMark) {
  // 28591 is ISO-8859-1, which has no euro sign, whereas the 1252 rows above expect \x80 for the
  // same entity.
  EXPECT_EQ(HtmlToPlainText({"&#x4E2D; &euro;"}, 28591).Lines, TStringList({"? ?"}).Lines);
}

TEST(HtmlToPlainText, AnEmptyPageGivesNoLines) {
  EXPECT_TRUE(HtmlToPlainText({}, 1252).Empty());
  // The blank between the body tags must not count as a line of its own.
  EXPECT_TRUE(HtmlToPlainText({"<html><body> </body></html>"}, 1252).Empty());
}

}  // namespace
