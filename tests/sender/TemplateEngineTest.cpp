#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "CommandReaderSupport.h"
#include "sender/PasteIndex.h"
#include "support/TempDir.h"
#include "support/TestNames.h"

using namespace qor;
using qor::test::DataFile;
using qor::test::ReaderFixture;
using V = std::vector<std::string>;

namespace {

std::string WriteTemplate(const std::string& name, const V& lines) {
  // A folder of this process's own: CTest runs every case as a process of its own, in parallel.
  static const qor::test::TempDir kDir{"qor_templates"};
  std::string path = (kDir.path / name).string();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (auto& l : lines) f << l << "\r\n";
  return path;
}

// Each block ends in a space, the last one too, so expected strings need it: two blocks X give
// "X:[a] X:[b] " and a block without lines gives "X: ".
std::string Blocks(const TMessageFields& m) {
  std::string r;
  for (std::size_t i = 0; i < m.Blocks.Count(); ++i) {
    r += m.Blocks[i].Name + ":";
    for (auto& l : m.Blocks[i].Lines) r += "[" + l + "]";
    r += " ";
  }
  return r;
}

const V kOrderBody = {"<html><body>",
                      "<p>Dear Ann Smith,</p>",
                      "<table>",
                      "<tr><td>Paper</td><td>4.50</td></tr>",
                      "<tr><td>Toner</td><td>39.90</td></tr>",
                      "</table>",
                      "<p>Total: 44.40</p>",
                      "</body></html>"};

// ITEM changes from Paper to Toner between the two BLOCK commands, and the first row still says
// Paper, because a row is filled when it is pasted. TOTAL is set after both and still reaches the
// body.
TEST(TemplateEngine, WorkedExample) {
  ReaderFixture f;
  f.Run("<EMAIL TYPE=HTML>\n<TEMPLATE FILE=\"" + DataFile("order.htm") +
        "\">\n"
        "<VAR CUSTOMER=\"Ann Smith\">\n<VAR ITEM=\"Paper\">\n<VAR PRICE=\"4.50\">\n"
        "<BLOCK ROW ROWS>\n<VAR ITEM=\"Toner\">\n<VAR PRICE=\"39.90\">\n<BLOCK ROW ROWS>\n"
        "<VAR TOTAL=\"44.40\">\n");
  EXPECT_EQ(f.Fields.TemplateLines.Lines, kOrderBody);
  EXPECT_EQ(f.Fields.TemplatePath, DataFile("order.htm"));
  EXPECT_EQ(Blocks(f.Fields), "ROW:[<tr><td><?ITEM?></td><td><?PRICE?></td></tr>] ");
}

TEST(TemplateEngine, LoadingKeepsLinesAndMovesBlocks) {
  ReaderFixture f;
  f.Reader.LoadTemplate(DataFile("order.htm"));
  EXPECT_EQ(f.Fields.TemplateLines.Lines,
            (V{"<html><body>", "<p>Dear <?CUSTOMER?>,</p>", "<table>", "<!--?PASTE ROWS?-->",
               "</table>", "<p>Total: <?TOTAL?></p>", "</body></html>"}));
}

struct LoadCase {
  const char* name;
  V file;
  V kept;
  const char* blocks;
};

// In the first case a line with just the gt entity stays as it is outside a block, while the line
// that also has an lt entity gets both decoded. Inside block B the gt entity is decoded without
// that condition.
const LoadCase kLoadCases[] = {
    {"unescape outside blocks only with lt",
     {"a ?&gt; b", "&lt;?X?&gt;", "<!--?BLOCK B?-->", "c ?&gt;", "<!--?ENDBLOCK?-->"},
     {"a ?&gt; b", "<?X?>"},
     "B:[c ?>] "},
    {"commands inside block dropped, stray ones kept",
     {"<!--?ENDBLOCK?-->", "<!--? block  r ?-->", "x", "<!--?PASTE Q?-->", "y",
      "<!--? endblock ?-->", "<!--?PASTE R?-->"},
     {"<!--?ENDBLOCK?-->", "<!--?PASTE R?-->"},
     "R:[x][y] "},
    {"block without end runs to the end", {"a", "<!--?BLOCK R?-->", "x", "y"}, {"a"}, "R:[x][y] "},
    {"block start on last line is empty", {"a", "<!--?BLOCK R?-->"}, {"a"}, "R: "},
    {"adjacent blocks and quoted command",
     {"<!--?BLOCK A?-->", "1", "<!--?ENDBLOCK?-->", "<!--?\"block\" b?-->", "2",
      "<!--?ENDBLOCK?-->", "z"},
     {"z"},
     "A:[1] B:[2] "},
    {"first five characters are dropped wherever the comment stands",
     {"<td><!--?BLOCK C?-->", "3", "<!--?ENDBLOCK?-->"},
     {},
     "C:[3] "},
    {"empty template", {}, {}, ""},
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, KeptLinesAndBlocks) {
  ReaderFixture f;
  f.Reader.LoadTemplate(WriteTemplate("load.htm", GetParam().file));
  EXPECT_EQ(f.Fields.TemplateLines.Lines, GetParam().kept);
  EXPECT_EQ(Blocks(f.Fields), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(Templates, LoadTable, ::testing::ValuesIn(kLoadCases),
                         [](const auto& c) { return qor::test::TestNameOf(c.param.name); });

TEST(TemplateEngine, TemplateCommandFindsFirstExistingFile) {
  ReaderFixture f;
  std::string a = WriteTemplate("a.htm", {"<!--?BLOCK X?-->", "a", "<!--?ENDBLOCK?-->", "A"});
  std::string b = WriteTemplate("b.htm", {"<!--?BLOCK X?-->", "b", "<!--?ENDBLOCK?-->", "B"});
  f.Run("<TEMPLATE FILE=\"/no/such.htm\" FILE=\"" + a + "\" FILE=\"" + b +
        "\">\n"
        "<TEMPLATE FILE=\"/missing.htm\">\n");
  EXPECT_EQ(f.Fields.TemplateLines.Lines, (V{"A"}));
  // A second template replaces the lines and adds its blocks behind the first one's.
  f.Run("<TEMPLATE FILE=\"" + a + "\">\n<TEMPLATE FILE=\"" + b + "\">\n");
  EXPECT_EQ(f.Fields.TemplateLines.Lines, (V{"B"}));
  // The first run had loaded a block X as well, yet two entries come out here and not three:
  // blocks do not carry over from one run to the next.
  EXPECT_EQ(Blocks(f.Fields), "X:[a] X:[b] ");
  // The lookup ignores case and takes the lowest index, so on a shared name the block of the
  // earlier template wins.
  EXPECT_EQ(f.Reader.FindBlock("x"), 0);
  f.Reader.FreeBlocks();
  EXPECT_EQ(f.Fields.Blocks.Count(), 0u);
}

struct MergeCase {
  const char* name;
  V tpl;
  const char* commands;  // after the TEMPLATE line
  V want;
};

// In the case with two paste places, X gets B with N=1 and then A with N=2, which gives b1, b2,
// a2. Y gets A with N=1 and then B with N=2, which gives a1, b2, b2: the first b2 is the filled
// marker, the second the block's own fixed line. V=a comes out as A because words outside quotes
// are read in upper case.
const MergeCase kMergeCases[] = {
    {"spaced lower-case marker matches",
     {"<!--?BLOCK ROW?-->", "<?I?>", "<!--?ENDBLOCK?-->", " <!--? paste  rows ?--> ", "end"},
     "<VAR I=1>\n<BLOCK row rows>\n<VAR I=2>\n<BLOCK ROW ROWS>",
     {"1", "2", "end"}},
    {"marker with other text does not match",
     {"<!--?BLOCK R?-->", "x", "<!--?ENDBLOCK?-->", "<td><!--?PASTE P?-->", "<!--?PASTE P?-->"},
     "<BLOCK R P>",
     {"x"}},
    {"rows keep values of their moment, outer markers the last",
     {"<!--?BLOCK R?-->", "<?V?>", "<!--?ENDBLOCK?-->", "<!--?PASTE P?-->", "last <?V?>"},
     "<VAR V=a>\n<BLOCK R P>\n<VAR V=b>",
     {"A", "last B"}},
    {"two paste places and two blocks",
     {"<!--?BLOCK A?-->", "a<?N?>", "<!--?ENDBLOCK?-->", "<!--?BLOCK B?-->", "b<?N?>", "b2",
      "<!--?ENDBLOCK?-->", "<!--?PASTE X?-->", "mid", "<!--?PASTE Y?-->"},
     "<VAR N=1>\n<BLOCK A Y>\n<BLOCK B X>\n<VAR N=2>\n<BLOCK A X>\n<BLOCK B Y>",
     {"b1", "b2", "a2", "mid", "a1", "b2", "b2"}},
    {"unknown block or paste name inserts nothing",
     {"<!--?BLOCK R?-->", "x", "<!--?ENDBLOCK?-->", "<!--?PASTE P?-->"},
     "<BLOCK NONE P>\n<BLOCK R NONE>\n<BLOCK R>",
     {}},
    {"first marker of a name wins",
     {"<!--?BLOCK R?-->", "x", "<!--?ENDBLOCK?-->", "a", "<!--?PASTE P?-->", "b",
      "<!--?PASTE P?-->"},
     "<BLOCK R P>\n<BLOCK R P>",
     {"a", "x", "x", "b"}},
    {"command line on the last line removed, open comment kept",
     {"x <!--? y", "<!-- plain -->", "a ?--> b <!--? c", "<!--?ANY?-->"},
     "",
     {"x <!--? y", "<!-- plain -->", "a ?--> b <!--? c"}},
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, Body) {
  ReaderFixture f;
  std::string path = WriteTemplate("merge.htm", GetParam().tpl);
  f.Run("<TEMPLATE FILE=\"" + path + "\">\n" + GetParam().commands);
  EXPECT_EQ(f.Fields.TemplateLines.Lines, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Templates, MergeTable, ::testing::ValuesIn(kMergeCases),
                         [](const auto& c) { return qor::test::TestNameOf(c.param.name); });

// The BLOCK command runs while there is neither a block nor a paste place, and it is not kept for
// later. Loading then leaves just the marker line, which goes at the end of the run, so the body
// is empty.
TEST(TemplateEngine, BlockBeforeTemplatePastesNothing) {
  ReaderFixture f;
  std::string path =
      WriteTemplate("late.htm", {"<!--?BLOCK R?-->", "x", "<!--?ENDBLOCK?-->", "<!--?PASTE P?-->"});
  f.Run("<BLOCK R P>\n<TEMPLATE FILE=\"" + path + "\">");
  EXPECT_TRUE(f.Fields.TemplateLines.Empty());
}

// Literal pasting as a reference: scan for the first matching line, insert before it.
void LiteralPaste(V& lines, const std::string& marker, const V& rows) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("<!--?") != std::string::npos && PasteComparisonText(lines[i]) == marker) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), rows.begin(), rows.end());
      // Stopping here is needed: the marker has moved down behind the new rows, and a loop that
      // went on would meet it again and insert without end.
      return;
    }
  }
}

// The queued pasting must put every row where literal insertion would, also when pasted rows
// themselves look like paste markers.
TEST(PasteIndex, SameOrderAsLiteralInsertion) {
  std::mt19937 rng(7);
  // Markers as a paste names them: the comparison text of the line they match.
  const V markers = {"<!--?PASTEA?-->", "<!--?PASTEB?-->"};
  // The second and third kinds match the markers above, so a pasted row can become the new first
  // match and draw later pastes to itself. The fourth is a command that matches neither. The plain
  // row has to stay first, because rounds with kinds equal to 1 pick index 0.
  const V rowKinds = {"row", "<!--? paste a ?-->", "<!--?PASTE B?-->", "<!--? other ?-->"};
  for (int round = 0; round < 200; ++round) {
    V base = {"top", "<!--?PASTE A?-->", "mid", "<!--?paste b?-->", "<!--?PASTE A?-->", "end"};
    TStringList list;
    list.Lines = base;
    V reference = base;
    TPasteIndex index;
    index.Attach(list);
    // Half the rounds paste before one marker only, half of those plain rows only: the merge's
    // usual shape, flushed in place.
    const bool oneTarget = round % 2 == 0;
    const std::size_t kinds = round % 4 == 0 ? 1 : rowKinds.size();
    for (int step = 0; step < 12; ++step) {
      const std::string& marker = markers[oneTarget ? 0 : rng() % markers.size()];
      if (step == 6 && round % 3 == 0) index.Flush();  // pasting goes on after a flush
      V rows;
      for (unsigned n = rng() % (oneTarget ? 6 : 3); n > 0; --n) {
        std::string r = rowKinds[rng() % kinds];
        if (r == "row") r += std::to_string(step);
        // Now and then a row too long to share its room with many others, or none at all.
        if (rng() % 16 == 0) r = rng() % 2 ? std::string(100000 + rng() % 100, 'w') : "";
        rows.push_back(r);
      }
      LiteralPaste(reference, marker, rows);
      index.Paste(marker, V(rows));
    }
    index.Flush();
    ASSERT_EQ(list.Lines, reference) << "round " << round;
  }
}

// A list other than the template needs no flush: the row is there when PasteBlock returns. The
// marker line stays, as removing it is not part of pasting.
TEST(TemplateEngine, PasteIntoOtherListLandsAtOnce) {
  ReaderFixture f;
  f.Reader.AddBlock("r", TStringList{"<?X?>"});
  f.Reader.SetVariable("x", "1");
  TStringList other{"a", "<!--?PASTE P?-->"};
  f.Reader.PasteBlock("R", "P", other);
  EXPECT_EQ(other.Lines, (V{"a", "1", "<!--?PASTE P?-->"}));
}

}  // namespace
