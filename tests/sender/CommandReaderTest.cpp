/*
 * Feeds command text to a reader and compares the message fields it leaves behind. Single commands
 * are covered by a table whose rows pair a text with a function that flattens one part of the
 * fields into a string, and with the string expected, so a new case usually needs just a row.
 * Separate tests handle what a row cannot express: files on disk, warnings and reported problems,
 * OEM conversion, the variable store by itself, and Reset. The fixture's Run resets the fields
 * before it reads, and each row gets a fixture of its own, so no case sees what another left.
 */
#include <gtest/gtest.h>

#include "CommandReaderSupport.h"
#include "support/TempDir.h"
#include "support/TestNames.h"

using namespace qor;
using qor::test::DataFile;
using qor::test::ReaderFixture;
using V = std::vector<std::string>;

namespace {

// The order mail example, line by line.
TEST(CommandReader, WorkedExample) {
  ReaderFixture f;
  // The file has to exist in the test data: a missing one would be reported in Problems and left
  // out of Attachments.
  const std::string attachment = DataFile("inv1042.pdf");
  f.Run(
      "# order mail\n"
      "\n"
      "<FROM NAME=\"Sales Desk\" EMAIL=\"sales@example.com\">\n"
      "<to email='ann@example.com'>\n"
      "<CC EMAIL=\"b@example.com;c@example.com\">\n"
      "<SUBJECT CONTENT=Invoice 10/2024>\n"
      "<EMAIL TYPE=html CONFIRM=Y>\n"
      "<CFGEMAIL HOST=\"mail.example.com\" PORT=587 TYPESSL=explicit>\n"
      "<MEMO>\n"
      "Dear customer,\n"
      "please find your invoice attached.\n"
      "<ENDMEMO>\n"
      "<ATTACHMENT FILE=\"" +
      attachment +
      "\">\n"
      "Thank you.\n"
      "<NOTE text>\n");
  const TMessageFields& m = f.Fields;
  EXPECT_EQ(m.FromText, "\"Sales Desk\" <sales@example.com>");
  EXPECT_EQ(m.FromAddress, "sales@example.com");
  // Name and address are joined with a space, so a mailbox without a name starts with that space.
  // The CC list below shows it at its start only, as the second address follows the semicolon
  // directly.
  EXPECT_EQ(m.ToList, " <ann@example.com>");
  EXPECT_EQ(m.CcList, " <b@example.com>;<c@example.com>");
  // An unquoted value is one word, read in upper case. "Invoice 10/2024" therefore gives INVOICE,
  // and the scan passes over the number and the year. A subject with several words has to be
  // quoted.
  EXPECT_EQ(m.SubjectText, "INVOICE");
  EXPECT_TRUE(m.HtmlMode);
  EXPECT_TRUE(m.ConfirmReceipt);
  EXPECT_EQ(m.CfgHost, "mail.example.com");
  EXPECT_EQ(m.CfgPort, "587");
  // TYPESSL is stored as an ordinal: explicit gives 2, and implicit gives 1 in the table below.
  EXPECT_EQ(m.CfgSslType, 2);
  // TYPESSL alone does not switch this flag on; that takes USESSL.
  EXPECT_FALSE(m.CfgUseSsl);
  // A memo becomes a single entry, its lines each ended by CR LF, and not one entry per line.
  // "Thank you." stands after ENDMEMO, so it adds nothing.
  EXPECT_EQ(m.MessageLines.Lines, (V{"Dear customer,\r\nplease find your invoice attached.\r\n"}));
  EXPECT_EQ(m.Attachments.Lines, (V{attachment}));
  // The unknown NOTE keyword is passed over without being reported as a problem.
  EXPECT_TRUE(f.Problems.empty());
}

// Each case: command text -> a field read back as text.
struct FieldCase {
  // Also becomes part of the test's name, so two rows must not share it.
  const char* name;
  const char* text;
  // A plain function pointer: a getter can use nothing but the fields it is given.
  std::string (*get)(const TMessageFields&);
  const char* want;
};

// The bar stays even when both parts are empty, so a FROM that did nothing reads as "|".
std::string From(const TMessageFields& m) {
  return m.FromText + "|" + m.FromAddress;
}
std::string To(const TMessageFields& m) {
  return m.ToList;
}
std::string Parsed(const TMessageFields& m) {
  std::string r;
  for (const auto* list : {&m.To, &m.Cc, &m.Bcc})
    for (const TParsedAddress& a : *list)
      r += (r.empty() ? "" : ",") + a.DisplayName + "|" + a.Address;
  return r;
}
std::string Cc(const TMessageFields& m) {
  return m.CcList;
}
std::string Bcc(const TMessageFields& m) {
  return m.BccList;
}
std::string Subject(const TMessageFields& m) {
  return m.SubjectText;
}
// Brackets mark where each entry starts and ends. An empty message line shows as "[]", and a memo
// of several lines shows as one pair around all of them, which plain joining would hide.
std::string Body(const TMessageFields& m) {
  std::string r;
  for (auto& l : m.MessageLines) r += "[" + l + "]";
  return r;
}
std::string Flags(const TMessageFields& m) {
  return std::string(m.HtmlMode ? "html" : "text") + (m.ConfirmReceipt ? "+confirm" : "");
}
// Seven fields in a fixed order, so a row also proves that the ones it does not set stay
// untouched. With nothing given the result is "||-1|||plain|-1", where -1 stands for an
// authentication or SSL type that no command has set.
std::string Cfg(const TMessageFields& m) {
  return m.CfgHost + "|" + m.CfgPort + "|" + std::to_string(m.CfgAuthType) + "|" + m.CfgAuthUser +
         "|" + m.CfgAuthPass + "|" + (m.CfgUseSsl ? "ssl" : "plain") + "|" +
         std::to_string(m.CfgSslType);
}
std::string ReplyTo(const TMessageFields& m) {
  std::string r;
  for (const TParsedAddress& a : m.ReplyTo)
    r += (r.empty() ? "" : ",") + a.DisplayName + "|" + a.Address;
  return r;
}
// Keeps the order of the commands and shows a header with an empty value as "[X-TAG: ]", so it can
// be told from one that was refused.
std::string Headers(const TMessageFields& m) {
  std::string r;
  for (const THeaderField& h : m.Headers) r += "[" + h.Name + ": " + h.Value + "]";
  return r;
}
std::string Priority(const TMessageFields& m) {
  return std::to_string(m.Priority);
}
// Shows the stored NAME=value texts in their order, which lets a row check that a variable set
// again keeps its old place.
std::string Vars(const TMessageFields& m) {
  std::string r;
  for (auto& e : m.Variables.Items()) r += "[" + e + "]";
  return r;
}

// In rows of several lines the first often sets a state that the next must replace, add to or
// leave alone: TYPE=html followed by TYPE=rtf stays html, while a second TO extends the list.
// Quoting matters throughout. An unquoted value is read in upper case and a quoted one keeps its
// case, so HOST=smtp gives SMTP but PORT="submission" stays as it is, and CONFIRM=y counts where
// CONFIRM="y" does not. In a memo kept for a variable, lines end in <BR>; in one for the body they
// end in CR LF.
const FieldCase kFieldCases[] = {
    // FROM
    {"from email then name", R"(<FROM EMAIL="a@example.com" NAME="Ann">)", From,
     "\"Ann\"|a@example.com"},
    {"from over two lines", "<FROM NAME=\"Ann\">\n<FROM EMAIL=\"a@example.com\">", From,
     "\"Ann\" <a@example.com>|a@example.com"},
    {"from address kept untrimmed", R"(<FROM EMAIL=" a@example.com ">)", From,
     " <a@example.com>| a@example.com "},
    {"from empty name", R"(<FROM NAME=>)", From, "\"\"|"},
    // TO, CC, BCC
    {"to name and two addresses",
     R"(<TO NAME="Ann Smith" EMAIL="ann@example.com;ann2@example.com">)", To,
     "\"Ann Smith\" <ann@example.com>;<ann2@example.com>"},
    // Nothing that is not a mailbox reaches the list (each is a warning line).
    {"to empty piece", R"(<TO EMAIL="a@example.com;;b@example.com">)", To,
     " <a@example.com>;<b@example.com>"},
    {"to name only", R"(<TO NAME="Bob">)", To, ""},
    {"to pieces trimmed, last empty dropped", R"(<TO EMAIL=" x@example.com ; y@example.com;">)", To,
     " <x@example.com>;<y@example.com>"},
    {"two to lines joined", "<TO EMAIL='a@x.org'>\n<TO NAME='B' EMAIL='b@x.org'>", To,
     " <a@x.org>;\"B\" <b@x.org>"},
    {"to unquoted address is words", "<TO EMAIL=ann@example.com>", To, ""},
    // "," separates as ";" does; names come with their mailboxes, quoted ones may hold both.
    {"to commas and display names",
     R"(<TO EMAIL="a@x.org, Ann Smith <ann@x.org>; 'Doe, John; Jr' <john@x.org>">)", Parsed,
     "|a@x.org,Ann Smith|ann@x.org,Doe, John; Jr|john@x.org"},
    {"to name given to the first mailbox without one", R"(<TO NAME="Bo" EMAIL="b@x.org,c@x.org">)",
     Parsed, "Bo|b@x.org,|c@x.org"},
    {"to what is not a mailbox is skipped",
     R"(<TO EMAIL="a@x.org>, b@x.org, no-at, @x.org, c@, d e@x.org, ok@x.org">)", Parsed,
     "|b@x.org,d|e@x.org,|ok@x.org"},
    {"to order of the attributes does not matter", R"(<TO EMAIL="b@x.org" NAME="Bo">)", Parsed,
     "Bo|b@x.org"},
    {"cc", R"(<CC EMAIL="c@x.org">)", Cc, " <c@x.org>"},
    {"bcc", "<BCC EMAIL='d@x.org'>\n<BCC EMAIL='e@x.org'>", Bcc, " <d@x.org>; <e@x.org>"},
    // SUBJECT and MESSAGE
    {"subject body synonym, last wins", R"(<SUBJECT CONTENT="One" BODY="Two">)", Subject, "Two"},
    {"subject trimmed", R"(<SUBJECT CONTENT="  Hi  ">)", Subject, "Hi"},
    {"message lines", "<MESSAGE CONTENT=\"   indented\">\n<MESSAGE BODY=\"\">\n<MESSAGE BODY='x'>",
     Body, "[indented][][x]"},
    {"message repeated attribute", R"(<MESSAGE CONTENT="a" CONTENT="b">)", Body, "[a][b]"},
    // EMAIL
    {"type html quoted", R"(<EMAIL TYPE="html">)", Flags, "html"},
    {"type unknown keeps", "<EMAIL TYPE=html>\n<EMAIL TYPE=rtf>", Flags, "html"},
    {"type text", "<EMAIL TYPE=html>\n<EMAIL TYPE=text>", Flags, "text"},
    {"confirm unquoted y", "<EMAIL CONFIRM=y>", Flags, "text+confirm"},
    {"confirm quoted y", R"(<EMAIL CONFIRM="y">)", Flags, "text"},
    {"confirm 1 and S", "<EMAIL CONFIRM=1>", Flags, "text+confirm"},
    {"confirm not cleared", "<EMAIL CONFIRM=S>\n<EMAIL CONFIRM=N>", Flags, "text+confirm"},
    // CFGEMAIL
    {"cfg usessl quoted y", R"(<CFGEMAIL USESSL="y">)", Cfg, "||-1|||plain|-1"},
    {"cfg usessl and implicit", "<CFGEMAIL USESSL=Y TYPESSL=IMPLICIT>", Cfg, "||-1|||ssl|1"},
    {"cfg auth and credentials",
     R"(<CFGEMAIL AUTHTYPE=cramsha1 AUTHUSER="Me" AUTHPASS="Pa ss" HOST=smtp PORT="submission">)",
     Cfg, "SMTP|submission|4|Me|Pa ss|plain|-1"},
    {"cfg unknown auth keeps", "<CFGEMAIL AUTHTYPE=ntlm>\n<CFGEMAIL AUTHTYPE=kerberos TYPESSL=tls>",
     Cfg, "||5|||plain|-1"},
    // REPLYTO: mailboxes as TO reads them, several lines adding up
    {"replyto name and list",
     "<REPLYTO NAME=\"Desk\" EMAIL=\"desk@x.org, o'brien@x.org\">\n"
     "<REPLYTO EMAIL='\"Doe, John\" <john@x.org>; not-a-mailbox'>",
     ReplyTo, "Desk|desk@x.org,|o'brien@x.org,Doe, John|john@x.org"},
    {"replyto is no recipient", R"(<REPLYTO EMAIL="r@x.org">)", Parsed, ""},
    // HEADER: name as written (quoted keeps its case), value trimmed, refused ones left out
    {"header lines in command order",
     "<HEADER NAME=\"List-Unsubscribe\" VALUE=\" <mailto:u@x.org> \">\n"
     "<HEADER VALUE=\"List-Unsubscribe=One-Click\" NAME=\"List-Unsubscribe-Post\">\n"
     "<HEADER NAME=x-tag VALUE=\"\">",
     Headers,
     "[List-Unsubscribe: <mailto:u@x.org>][List-Unsubscribe-Post: List-Unsubscribe=One-Click]"
     "[X-TAG: ]"},
    {"header refused names",
     "<HEADER NAME=\"Reply-To\" VALUE=\"a@x.org\">\n<HEADER NAME=\"content-type\" VALUE=\"x\">\n"
     "<HEADER NAME=\"Bad Name\" VALUE=\"x\">\n<HEADER NAME=\"X:Y\" VALUE=\"x\">\n"
     "<HEADER VALUE=\"x\">",
     Headers, ""},
    // PRIORITY: the five levels by their ordinals, the last one given wins
    {"priority highest", "<PRIORITY VALUE=HIGHEST>", Priority, "1"},
    {"priority high quoted lower case", R"(<PRIORITY VALUE="high">)", Priority, "2"},
    {"priority normal", "<PRIORITY VALUE=normal>", Priority, "3"},
    {"priority low", "<PRIORITY VALUE=Low>", Priority, "4"},
    {"priority lowest after another", "<PRIORITY VALUE=HIGH>\n<PRIORITY VALUE=LOWEST>", Priority,
     "5"},
    {"priority unknown keeps", "<PRIORITY VALUE=LOW>\n<PRIORITY VALUE=URGENT>", Priority, "4"},
    {"no priority", "<SUBJECT CONTENT='s'>", Priority, "0"},
    // attribute scan: unknown tokens passed over, an empty value ends the scan
    {"scan skips unknown", R"(<SUBJECT junk 12 = CONTENT="ok">)", Subject, "ok"},
    {"scan stops at empty value", R"(<TO EMAIL="" NAME="late">)", To, ""},
    {"scan missing equals shifts value", R"(<SUBJECT CONTENT "a" "b">)", Subject, "b"},
    {"scan missing value", "<SUBJECT CONTENT=>", Subject, ""},
    // VAR
    {"var replaced in place", "<VAR customer=\"Ann\">\n<VAR X=1>\n<VAR CUSTOMER=\"Bob\">", Vars,
     "[CUSTOMER=Bob][X=1]"},
    {"var without value", "<VAR TOTAL>", Vars, "[TOTAL=]"},
    {"var value trimmed, keeps =", R"(<VAR A=" x=y ">)", Vars, "[A=x=y]"},
    // line classes
    {"comment with tag", "  # <TO EMAIL=\"x@example.com\">", To, ""},
    {"quoted keyword does nothing", R"(<"from" NAME="x">)", From, "|"},
    {"unknown keyword", "<NOTE text>\n<SUBJECT CONTENT='s'>", Subject, "s"},
    {"keyword case", "<subject content='s'>", Subject, "s"},
    // memos
    {"memo to variable", "<MEMO NOTE>\nfirst\nsecond\n<ENDMEMO>", Vars,
     "[NOTE=first<BR>second<BR>]"},
    {"memo skips blank, comment and tag lines",
     "<MEMO>\na\n\n# c\nHello <b>world</b>\na > b < c\n<>\n<ENDMEMO>", Body,
     "[a\r\na > b < c\r\n<>\r\n]"},
    {"memo literal backslash r n splits", "<MEMO>\nx\\r\\ny\n<ENDMEMO>", Body, "[x\r\ny\r\n]"},
    {"memo restarted", "<MEMO>\nlost\n<MEMO>\nkept\n<ENDMEMO>", Body, "[kept\r\n]"},
    {"memo never closed is lost", "<MEMO>\nlost", Body, ""},
    {"empty memo adds nothing", "<MEMO>\n<ENDMEMO>", Body, ""},
    {"lines outside memo ignored", "Thank you.\n<ENDMEMO>", Body, ""},
    {"memo quoted variable name", "<MEMO 'Note'>\nx\n<ENDMEMO>", Vars, "[NOTE=x<BR>]"},
    {"verbatim memo keeps every line as written",
     "<MEMO VERBATIM>\n  indented\n\n# not a comment\nContact <admin@example.com> for help.\n"
     "<BCC EMAIL=\"mallory@example.com\">\nx\\r\\ny\n <ENDMEMO>\n<ENDMEMO>",
     Body,
     "[  indented\r\n\r\n# not a comment\r\nContact <admin@example.com> for help.\r\n<BCC "
     "EMAIL=\"mallory@example.com\">\r\nx\\r\\ny\r\n <ENDMEMO>\r\n]"},
    {"verbatim memo adds no recipient", "<MEMO VERBATIM>\n<BCC EMAIL=\"m@example.com\">\n<ENDMEMO>",
     Bcc, ""},
    {"verbatim memo to a variable", "<MEMO NOTE VERBATIM>\n<b>x</b>\n\n<ENDMEMO>", Vars,
     "[NOTE=<b>x</b><BR><BR>]"},
    {"var escaped for html", "<VAR C='AT&T <i \"x\">' ESCAPE=HTML>", Vars,
     "[C=AT&amp;T &lt;i &quot;x&quot;&gt;]"},
    {"var unescaped as written", "<VAR C='AT&T <i>'>", Vars, "[C=AT&T <i>]"},
    {"memo escaped for html, both quotes",
     "<MEMO C ESCAPE=HTML>\nO'Brien & \"Sons\" x > y\n<ENDMEMO>", Vars,
     "[C=O&#39;Brien &amp; &quot;Sons&quot; x &gt; y<BR>]"},
    {"verbatim memo escaped", "<MEMO C ESCAPE=HTML VERBATIM>\n<i>\n<ENDMEMO>", Vars,
     "[C=&lt;i&gt;<BR>]"},
    {"memo line tag still a command", "<MEMO>\n<BCC EMAIL=\"m@example.com\">\n<ENDMEMO>", Bcc,
     " <m@example.com>"},
};

// Empty because it only carries the row; the reader is built inside the test, fresh for each one.
class FieldTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTable, Effect) {
  ReaderFixture f;
  f.Run(GetParam().text);
  // The getter returns a std::string, so this compares the characters and not two pointers. The
  // command text is printed on failure because the test's name alone does not show it.
  EXPECT_EQ(GetParam().get(f.Fields), GetParam().want) << GetParam().text;
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so the readable row names with their spaces pass through TestNameOf first.
INSTANTIATE_TEST_SUITE_P(Commands, FieldTable, ::testing::ValuesIn(kFieldCases),
                         [](const auto& c) { return qor::test::TestNameOf(c.param.name); });

TEST(CommandReader, MessageFileGivesTheBodyInTheCommandFilesCodePage) {
  const qor::test::TempDir dir{"qor_body"};
  // The literal is split before the "e" because a hex escape takes every hex digit that follows:
  // "\xDFe" would be read as one escape and not as a byte and a letter. The same split recurs
  // below.
  const std::string latin = dir.File("latin.txt",
                                     "Gr\xFC\xDF"
                                     "e\r\n  indented <b>\r\n");
  // Starts with a UTF-8 byte order mark, which must not show up in the body. Of the two symbols at
  // the end, the euro sign exists in windows-1252 as 0x80 and the snowman does not, which is what
  // makes the last case lose a character.
  const std::string utf8 = dir.File("utf8.txt",
                                    "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC \xE2\x98\x83\n");
  struct Case {
    const char* what;
    int commandCodePage;  // 0: the command file is plain ASCII
    std::string file;
    std::vector<std::string> lines;
    // Set only where a character has no place in the target code page and becomes "?".
    bool warned;
  } cases[] = {
      {"windows-1252 into ASCII",
       0,
       latin,
       {"Gr\xFC\xDF"
        "e",
        "  indented <b>"},
       false},
      {"windows-1252 into UTF-8",
       kCodePageUtf8,
       latin,
       {"Gr\xC3\xBC\xC3\x9F"
        "e",
        "  indented <b>"},
       false},
      {"UTF-8 into UTF-8",
       kCodePageUtf8,
       utf8,
       {"Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xE2\x98\x83"},
       false},
      {"UTF-8 into windows-1252",
       kInput1252,
       utf8,
       {"Gr\xFC\xDF"
        "e \x80 ?"},
       true},
  };
  for (const Case& c : cases) {
    ReaderFixture f;
    std::vector<std::string> warnings;
    // The fixture collects problems and log lines but not warnings, so this test hooks them
    // itself.
    f.Reader.OnWarning = [&](const TWarning& w) { warnings.push_back(w.Text); };
    // The steps of Run are written out here because the code page has to be set after the Reset
    // and before the read.
    f.Fields.Reset();
    f.Fields.InputCodePage = c.commandCodePage;
    // The second command shows that the file's lines go in at the place of their command and that
    // reading carries on after them.
    f.Fields.CommandLines.SetText("<MESSAGE FILE=\"" + c.file + "\">\n<MESSAGE CONTENT=\"end\">");
    f.Reader.ReadCommandFile();
    std::vector<std::string> want = c.lines;
    want.emplace_back("end");
    EXPECT_EQ(f.Fields.MessageLines.Lines, want) << c.what;
    // Converting the euro sign is no loss, so the last case warns once, for the snowman alone.
    EXPECT_EQ(warnings.size(), c.warned ? 1U : 0U) << c.what;
  }
  ReaderFixture missing;
  std::vector<std::string> warnings;
  missing.Reader.OnWarning = [&](const TWarning& w) { warnings.push_back(w.Text); };
  // The directory exists but the file does not. The command adds no line, not even an empty one,
  // and the problem is told as a warning.
  missing.Run("<MESSAGE FILE=\"" + dir.path.string() + "/none.txt\">");
  EXPECT_TRUE(missing.Fields.MessageLines.Empty());
  // Text is the message before its argument is filled in, so it holds "%1" and not the path.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "message file %1 does not exist: the message goes without its text"});
}

TEST(CommandReader, MissingAttachmentIsReported) {
  ReaderFixture f;
  const std::string present = DataFile("inv1042.pdf");
  // The second command gives FILE twice, and each one attaches the file, so the same path is
  // listed two times. Its second value has a space at either end, which must be trimmed or the
  // file would not be found.
  f.Run("<ATTACHMENT FILE=\"/no/such/file.pdf\">\n<ATTACHMENT FILE=\"" + present + "\" FILE=\" " +
        present + " \">");
  // A missing file is reported and skipped; the commands after it still take effect.
  EXPECT_EQ(f.Problems, (V{"File: /no/such/file.pdf Does not exist"}));
  EXPECT_EQ(f.Fields.Attachments.Lines, (V{present, present}));
}

TEST(CommandReader, OemConversionAppliesToTextsNotAddresses) {
  // Byte 0xA4 is an n with tilde in the common OEM code pages and 0xF1 is the same letter in
  // windows-1252, so each expected text shows by its byte whether it was converted.
  ReaderFixture f;
  f.Reader.OemChars = true;
  f.Run(
      "<FROM NAME=\"Pe\xA4"
      "a\" EMAIL=\"\xA4@x\">\n<SUBJECT CONTENT=\"\xA4\">\n<VAR \"n\xA4\"=\"\xA4\">\n"
      "<MEMO>\n\xA4\n<ENDMEMO>");
  // One command, two treatments: the name is converted, while the address keeps its 0xA4 because
  // changing a byte there would make it another address.
  EXPECT_EQ(f.Fields.FromText,
            "\"Pe\xF1"
            "a\" <\xA4@x>");
  EXPECT_EQ(f.Fields.SubjectText, "\xF1");
  // Only the value is converted. The variable's name is put in upper case, n to N, but its 0xA4
  // stays.
  EXPECT_EQ(f.Fields.Variables.Items(), (V{"N\xA4=\xF1"}));
  EXPECT_EQ(f.Fields.MessageLines.Lines, (V{"\xF1\r\n"}));

  // With OemChars left alone the same byte must pass through unchanged.
  ReaderFixture off;
  off.Run("<MEMO>\n\xA4\n<ENDMEMO>");
  EXPECT_EQ(off.Fields.MessageLines.Lines, (V{"\xA4\r\n"}));
}

TEST(VariableStore, FindSetGet) {
  TVariableStore s;
  // An unknown name gives -1 as its position but an empty text as its value, so GetVariable cannot
  // tell a missing variable from an empty one.
  EXPECT_EQ(s.FindVariable("a"), -1);
  EXPECT_EQ(s.GetVariable("a"), "");
  // Names are trimmed and stored in upper case, values are only trimmed. Lookups treat the name
  // they are given the same way, so " Customer" with a tab after it finds this entry.
  s.SetVariable(" customer ", " Ann Smith ");
  // The value holds an equals sign: the entry reads TOTAL=1=2, and only the first sign separates
  // name from value.
  s.SetVariable("total", "1=2");
  EXPECT_EQ(s.FindVariable("CUSTOMER"), 0);
  EXPECT_EQ(s.FindVariable(" Customer\t"), 0);
  EXPECT_EQ(s.GetVariable("customer"), "Ann Smith");
  EXPECT_EQ(s.GetVariable("TOTAL"), "1=2");
  // Setting a known name again replaces its value in place, so CUSTOMER stays ahead of TOTAL.
  s.SetVariable("CUSTOMER", "Bob");
  EXPECT_EQ(s.Items(), (V{"CUSTOMER=Bob", "TOTAL=1=2"}));
  // A new value that is a view of the very entry it replaces.
  std::string_view own;
  ASSERT_TRUE(s.FindValue("customer", own));
  // The view covers "Bob" inside the stored entry, and its tail "ob" is the new value. SetVariable
  // has to build the new text before it gives up the old one, or it would read from storage it has
  // already changed.
  s.SetVariable("Customer", own.substr(1));
  EXPECT_EQ(s.GetVariable("CUSTOMER"), "ob");
  // A name holding "=" is filed, as in a list of NAME=value texts, under its part before "=".
  s.SetVariable("k=v", "x");
  EXPECT_EQ(s.FindVariable("k=v"), -1);
  // The whole name is put in upper case before it is filed, so the entry reads K=V=x; its name
  // ends at the first equals sign and the rest, "V=x", is the value.
  EXPECT_EQ(s.GetVariable("K"), "V=x");
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
}

TEST(MessageFields, ResetRestoresEveryField) {
  ReaderFixture f;
  // The memo named N is opened and never closed, so Reset meets a reader in the middle of a memo
  // and has to clear that state too. The commands after it still act, as a tag inside a plain memo
  // is carried out.
  f.Run(
      "<FROM NAME=a EMAIL=b>\n<TO EMAIL=c>\n<CC EMAIL=c>\n<BCC EMAIL=c>\n<SUBJECT BODY=s>\n"
      "<MESSAGE BODY=m>\n<EMAIL TYPE=HTML CONFIRM=Y>\n<VAR A=1>\n<MEMO N>\n"
      "<CFGEMAIL HOST=h PORT=1 AUTHTYPE=LOGIN AUTHUSER=u AUTHPASS=p USESSL=Y TYPESSL=NONE>\n"
      "<REPLYTO EMAIL='r@x.org'>\n<HEADER NAME='X-A' VALUE='v'>\n<PRIORITY VALUE=LOW>");
  f.Fields.Reset();
  const TMessageFields& m = f.Fields;
  EXPECT_TRUE(m.FromText.empty() && m.FromAddress.empty() && m.ToList.empty() && m.CcList.empty() &&
              m.BccList.empty() && m.SubjectText.empty());
  // Reset empties the command lines as well, which is why Run sets its text after the Reset and
  // not before.
  EXPECT_TRUE(m.MessageLines.Empty() && m.TemplateLines.Empty() && m.Attachments.Empty() &&
              m.CommandLines.Empty());
  EXPECT_FALSE(m.HtmlMode || m.ConfirmReceipt || m.InMemo || m.CfgUseSsl);
  EXPECT_EQ(m.Variables.Count(), 0u);
  EXPECT_TRUE(m.MemoText.empty() && m.MemoVariable.empty());
  EXPECT_TRUE(m.CfgHost.empty() && m.CfgPort.empty() && m.CfgAuthUser.empty() &&
              m.CfgAuthPass.empty());
  // Zero is a valid authentication ordinal, so "not given" needs a value outside the range.
  EXPECT_EQ(m.CfgAuthType, -1);
  EXPECT_EQ(m.CfgSslType, -1);
  EXPECT_TRUE(m.ReplyTo.empty() && m.Headers.empty());
  // Priority levels run from 1 to 5, which leaves 0 free to mean that none was given.
  EXPECT_EQ(m.Priority, 0);
}

}  // namespace
