// The one line shape of every warning, and its translation.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "CommandReaderSupport.h"
#include "sender/Warning.h"

namespace qor {
namespace {

// Checks the text a warning turns into, first for warnings built by hand and then for those the
// command reader raises. The hand-built ones go through FormatWarning alone, with and without a
// translation. For the reader, each test takes a fresh fixture, hooks OnWarning, feeds it a
// command text or a single command, and compares the formatted lines with an exact list, so an
// extra, missing or reordered warning fails too.
struct Case {
  // Shown as part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as googletest demands.
  const char* Name;
  TWarning Warning;
  const char* Line;
};

// The markers choose arguments by number, not by order of appearance: "%2 names no file: %1" with
// {"logo.gif", "IMG"} puts "IMG" first. An argument gains its double quotes when it is filled in,
// so the wordings carry none. A place of wpRun with number 0 yields no place part at all, and a
// marker without a matching argument is left as typed, as "100%2" is when only one argument is
// given.
const Case kCases[] = {
    {"CommandFileLine",
     {wpCommandFile, 3, "unknown command %1", {"SUBJET"}},
     "Warning: command file line 3: unknown command \"SUBJET\""},
    {"Parameter",
     {wpParameter, 2, "unknown switch %1", {"--eml"}},
     "Warning: parameter 2: unknown switch \"--eml\""},
    {"TemplateLineWithTwoArguments",
     {wpTemplate, 12, "%2 names no file: %1", {"logo.gif", "IMG"}},
     "Warning: template line 12: \"IMG\" names no file: \"logo.gif\""},
    {"RunWithoutPlace", {wpRun, 0, "nothing to say", {}}, "Warning: nothing to say"},
    {"MarkerPastTheArgumentsStays", {wpRun, 0, "100%2 of %1", {"x"}}, "Warning: 100%2 of \"x\""},
};

// Holds no state; it exists to carry the parameter. The plain TEST below can reuse the suite name
// because the parameterized cases are registered under "Shapes/WarningLine".
class WarningLine : public testing::TestWithParam<Case> {};

TEST_P(WarningLine, NamesTheInputAndWhereItStands) {
  EXPECT_EQ(FormatWarning(GetParam().Warning), GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WarningLine, testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.Name); });

TEST(WarningLine, EveryWordingGoesThroughTheTranslation) {
  const std::map<std::string, std::string> es = {
      {"Warning", "Aviso"},
      {"command file line %1", "linea %1 del fichero de ordenes"},
      {"unknown command %1", "orden desconocida %1"}};
  // A wording missing from the map comes back unchanged, so a partial translation falls back to
  // the original text instead of an empty one.
  auto tr = [&](const std::string& t) {
    auto it = es.find(t);
    return it == es.end() ? t : it->second;
  };
  // Three lookups meet in one line: the leading word, the place and the message. The Spanish place
  // has words after its %1, so the 4 lands in mid-phrase, which would fail if the number were
  // simply appended.
  EXPECT_EQ(FormatWarning({wpCommandFile, 4, "unknown command %1", {"X"}}, tr),
            "Aviso: linea 4 del fichero de ordenes: orden desconocida \"X\"");
}

}  // namespace
}  // namespace qor

// What the command reader warns about, line by line; the Parts' effects stay as they were.
namespace qor {
namespace {

struct ReaderCase {
  const char* Name;
  const char* Text;
  // Expected lines in the order they are raised; an empty list means the text must run without a
  // single warning.
  std::vector<std::string> Warnings;
};

const ReaderCase kReaderCases[] = {
    {"CleanFileWarnsNothing",
     "# c\r\n<TO NAME=\"Ann\" EMAIL=\"a@example.com\">\r\n<MEMO>\r\nprice < 10\r\n<ENDMEMO>\r\n",
     {}},
    {"UnknownCommandInAMemoLosesItsLine",
     "<MEMO>\r\nHello <b>world</b>\r\n<ENDMEMO>\r\n",
     {"Warning: command file line 2: the memo line \"Hello <b>world</b>\" is read as the command "
      "\"B\", not as memo text (<MEMO VERBATIM> keeps every line as written)",
      "Warning: command file line 2: unknown command \"B\", line ignored"}},
    {"CommandInAMemoIsNamed",
     "<MEMO>\r\nDear customer,\r\n<BCC EMAIL=\"mallory@example.com\">\r\n<ENDMEMO>\r\n",
     {"Warning: command file line 3: the memo line \"<BCC EMAIL=\"mallory@example.com\">\" is read "
      "as the command \"BCC\", not as memo text (<MEMO VERBATIM> keeps every line as written)"}},
    {"VerbatimMemoRunsNoCommand",
     "<MEMO VERBATIM>\r\n<BCC EMAIL=\"mallory@example.com\">\r\n<ENDMEMO\r\n<ENDMEMO>\r\n",
     {}},
    {"TagCutShortInAMemoBecomesMemoText",
     "<MEMO>\r\n<ENDMEMO\r\n",
     {"Warning: command file line 2: \"<ENDMEMO\" has no closing \">\": read as memo text"}},
    {"UnknownAttributeAndStrayWordsEachOnce",
     "\r\n<TO EMAL=\"x\" NAME=Ann Smith>\r\n",
     {"Warning: command file line 2: unknown attribute \"EMAL\" of \"TO\", ignored",
      "Warning: command file line 2: \"SMITH\" of \"TO\" ignored (a value with blanks, \"@\", "
      "\".\" or small letters goes in quotes)"}},
    {"WhatFollowsAnEmptyValueIsNamed",
     "<TO NAME=\"\" EMAIL=\"a@example.com\">\r\n",
     {"Warning: command file line 1: \"EMAIL = a@example.com\" of \"TO\" not read: it follows "
      "an empty value"}},
    {"AttributeWithoutEquals",
     "<SUBJECT CONTENT \"x\" \"y\">\r\n",
     {"Warning: command file line 1: \"CONTENT\" of \"SUBJECT\" has no equals sign: \"x\" is "
      "passed over and the value read after it"}},
    {"ValuesOutsideTheTables",
     "<EMAIL TYPE=htm>\r\n<CFGEMAIL TYPESSL=tls>\r\n",
     {"Warning: command file line 1: TYPE \"HTM\" of EMAIL is neither TEXT nor HTML, ignored",
      "Warning: command file line 2: \"TYPESSL\" \"TLS\" of CFGEMAIL is no known value, ignored"}},
    {"ReplyToWarnsAsToDoes",
     "<REPLYTO EMAIL=\"desk@x.org, no-at, Bob <bob@x.org\">\n",
     {"Warning: command file line 1: \"no-at\" of \"REPLYTO\" is not a mailbox, skipped",
      "Warning: command file line 1: \"Bob <bob@x.org\" of \"REPLYTO\" has no closing \">\": "
      "skipped"}},
    {"HeaderRefusals",
     "<HEADER NAME=\"Content-Type\" VALUE=\"text/html\">\n<HEADER NAME=\"X Tag\" VALUE=\"1\">\n"
     "<HEADER VALUE=\"1\">\n<HEADER NAME=\"X-Tag\" VALUE=\"1\" EXTRA=\"2\">\n",
     {"Warning: command file line 1: \"Content-Type\" of HEADER is a field qorSendM writes "
      "itself: no header line added",
      "Warning: command file line 2: \"X Tag\" of HEADER is no header field name (printable "
      "ASCII without blanks or \":\"): no header line added",
      "Warning: command file line 3: HEADER names no NAME: no header line added",
      "Warning: command file line 4: unknown attribute \"EXTRA\" of \"HEADER\", ignored"}},
    {"PriorityOutsideItsLevels",
     "<PRIORITY VALUE=urgent>\n<PRIORITY>\n",
     {"Warning: command file line 1: VALUE \"URGENT\" of PRIORITY is not HIGHEST, HIGH, NORMAL, "
      "LOW or LOWEST, ignored",
      "Warning: command file line 2: PRIORITY names no VALUE, ignored"}},
    {"PositionalCommandsTakeNoMore",
     "<VAR A=Ann Smith>\r\n<MEMO NOTE x>\r\n<ENDMEMO now>\r\n<BLOCK ROW ROWS>\r\n<BLOCK ROW "
     "ROWS>\r\n",
     {"Warning: command file line 1: \"SMITH\" of \"VAR\" ignored: it takes no more (a value "
      "with blanks goes in quotes)",
      "Warning: command file line 2: \"X\" of \"MEMO\" ignored: it takes no more (a value with "
      "blanks goes in quotes)",
      "Warning: command file line 3: \"NOW\" of \"ENDMEMO\" ignored: it takes no more (a value "
      "with blanks goes in quotes)",
      "Warning: command file line 4: block \"ROW\" is not in the template: nothing pasted"}},
    {"TemplateFallbackThatLoadsWarnsNothing",
     "<TEMPLATE FILE=\"/no/a.htm\" FILE=\"" QOR_TEST_DATA "/order.htm\">\r\n",
     {}},
    {"TemplateNamingNoFile",
     "<TEMPLATE FILE=\"/no/a.htm\" FLIE=\"b.htm\">\r\n<TEMPLATE>\r\n",
     {"Warning: command file line 1: unknown attribute \"FLIE\" of \"TEMPLATE\", ignored",
      "Warning: command file line 1: template file \"/no/a.htm\" does not exist: no template "
      "loaded",
      "Warning: command file line 2: TEMPLATE names no FILE: no template loaded"}},
};

class ReaderWarnings : public testing::TestWithParam<ReaderCase> {};

// The callback must be set before Run, since warnings arrive while the text is being read. Each
// one is formatted on arrival without a translation, so the table holds the untranslated wording.
TEST_P(ReaderWarnings, EachIgnoredInputIsOneLineWithItsLineNumber) {
  test::ReaderFixture f;
  std::vector<std::string> got;
  f.Reader.OnWarning = [&](const TWarning& w) { got.push_back(FormatWarning(w)); };
  f.Run(GetParam().Text);
  EXPECT_EQ(got, GetParam().Warnings);
}

// Names each case after its Name field, so a failure shows which command text broke instead of a
// bare index.
INSTANTIATE_TEST_SUITE_P(CommandFiles, ReaderWarnings, testing::ValuesIn(kReaderCases),
                         [](const auto& c) { return std::string(c.param.Name); });

// A command file's line holds no line break and loses its NUL bytes; a value that carries one
// anyway must not start another header line.
TEST(ReaderWarnings, AHeaderValueWithALineBreakOrNulIsRefused) {
  // The third value needs its explicit length of 3: built from the literal alone, the string would
  // stop at the NUL and hold just "a", which would not exercise the refusal.
  for (const std::string& value :
       std::vector<std::string>{"a\r\nBcc: m@x.org", "a\nb", std::string("a\0b", 3)}) {
    // Built anew for each value, so neither a header nor a warning from the previous round can
    // affect the checks.
    test::ReaderFixture f;
    std::vector<std::string> got;
    f.Reader.OnWarning = [&](const TWarning& w) { got.push_back(FormatWarning(w)); };
    // Run is bypassed here, so the line number that the warning reports has to be set by hand.
    f.Reader.CurrentLine = 1;
    // Takes the command without its angle brackets and must come before DispatchCommand, which
    // acts on the tokens left by this call. The value stands in quotes, so the line break or NUL
    // stays inside one token.
    f.Tok.Tokenize("HEADER NAME=\"X-Tag\" VALUE=\"" + value + "\"");
    f.Reader.DispatchCommand();
    EXPECT_TRUE(f.Fields.Headers.empty());
    // The expected line names the header but does not repeat its value, so the warning itself
    // stays on one line.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Warning: command file line 1: the VALUE of HEADER \"X-Tag\" holds a line "
                       "break or a NUL byte: no header line added"}));
  }
}

TEST(ReaderWarnings, AMissingAttachmentWarnsBesideTheProblemBox) {
  test::ReaderFixture f;
  std::vector<std::string> got;
  f.Reader.OnWarning = [&](const TWarning& w) { got.push_back(FormatWarning(w)); };
  f.Run("<TO EMAIL=\"a@example.com\">\r\n<ATTACHMENT FILE=\"/no/such/file.pdf\">\r\n");
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Warning: command file line 2: attachment \"/no/such/file.pdf\" does not "
                     "exist: the message goes without it"}));
  EXPECT_EQ(f.Problems, (std::vector<std::string>{"File: /no/such/file.pdf Does not exist"}));
  EXPECT_TRUE(f.Fields.Attachments.Empty());
}

}  // namespace
}  // namespace qor
