// The message TSmtpCli composes: header fields, body text and attachment parts, produced exactly
// as the line pump would take them (header-line hook, then the get-data hook until the end).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/Clock.h"
#include "smtp/HtmlSmtpCli.h"
#include "smtp/MimeRandom.h"
#include "support/Composer.h"
#include "support/FixedClock.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::FixedClock;
using qor::test::TComposer;
using qor::test::TempDir;
namespace fs = std::filesystem;

// Composes messages through TComposer and compares the header and body lines with exact expected
// text. The header tests read only what Header() returns, while the body tests take the whole
// message and split it at the first empty line. Where a date, a message id or a boundary is
// compared, a FixedClock is created first so that the time is known. Attachments are real files in
// a TempDir, and the last test checks how property writes are normalized or refused.
TEST(HeaderBuilder, FieldOrderAndFormats) {
  FixedClock clock;
  TComposer c;
  c.HdrReplyTo = " reply@x.org ";
  c.HdrReturnPath = "bounce@x.org";
  c.HdrFrom = "  Ann Smith <ann@x.org>";
  c.HdrTo = "b@x.org;c@x.org";
  c.HdrCc = "\"Doe, John\" <john@x.org>";
  c.HdrSubject = " Hello ";
  c.HdrPriority = smtpPriorityHigh;
  c.ConfirmReceipt = true;
  c.XMailer = "QOREMAIL Ver. 4.00";
  auto h = c.Header();
  // 17 is the 16 lines of want plus the Message-ID. The check must be fatal because h[13] is read
  // right after it.
  ASSERT_EQ(h.size(), 17u);
  // The id starts with the UTC time down to milliseconds: 14:30:07 at +0100 gives 133007, then
  // 123. The 16 hex digits and the part after the @ are checked by shape only, so the line is then
  // erased to let the rest be compared exactly.
  EXPECT_TRUE(
      std::regex_match(h[13], std::regex(R"(Message-ID: <20190305133007123\.[0-9A-F]{16}@.+>)")))
      << h[13];
  h.erase(h.begin() + 13);
  const std::vector<std::string> want = {"Reply-To: reply@x.org",
                                         "Return-Path: bounce@x.org",
                                         "From: \"Ann Smith\" <ann@x.org>",
                                         "To: b@x.org,c@x.org",
                                         "Cc: \"Doe, John\" <john@x.org>",
                                         "Subject: Hello",
                                         "Sender: \"Ann Smith\" <ann@x.org>",
                                         "Mime-Version: 1.0",
                                         "Content-Type: text/plain; charset=\"iso-8859-1\"",
                                         "Date: Tue, 5 Mar 2019 14:30:07 +0100",
                                         "X-Priority: 2",
                                         "Priority: urgent",
                                         "X-MSMail-Priority: High",
                                         "Disposition-Notification-To: \"Ann Smith\" <ann@x.org>",
                                         "X-Mailer: QOREMAIL Ver. 4.00",
                                         ""};
  EXPECT_EQ(h, want);
  EXPECT_EQ(c.HdrFrom, "Ann Smith <ann@x.org>");  // trimmed values are stored back
}

TEST(HeaderBuilder, AddressLists) {
  FixedClock clock;
  // Unfolded, this To: field takes 79 characters. Folded, it breaks after the second comma, which
  // leaves a first line of 55 characters and a continuation that starts with a TAB.
  const std::string longList =
      "first.person@example.com, second.person@example.com, third.person@example.com";
  struct Case {
    std::string to;
    bool fold;
    std::vector<std::string> want;
  } cases[] = {
      {"a@x.org;b@x.org", true, {"To: a@x.org,b@x.org"}},
      {"\"Last, First\" <lf@x.org>; 'Semi;Colon' <sc@x.org>",
       true,
       {"To: \"Last, First\" <lf@x.org>,\"Semi;Colon\" <sc@x.org>"}},
      {"Say \"Hi\\\" <q@x.org>", false, {"To: \"Say \\\"Hi\\\\\\\"\" <q@x.org>"}},
      {" ; ,, ;", false, {"To: "}},
      {"name only@x.org", false, {"To: \"name\" <only@x.org>"}},
      {longList,
       true,
       {"To: first.person@example.com,second.person@example.com,", "\tthird.person@example.com"}},
      {longList,
       false,
       {"To: first.person@example.com,second.person@example.com,third.person@example.com"}},
  };
  for (auto& tc : cases) {
    TComposer c;
    c.FoldHeaders = tc.fold;
    c.HdrTo = tc.to;
    auto h = c.Header();
    std::vector<std::string> to;
    // Gathers the To: line and the TAB lines found after it, since a folded field continues on
    // lines that start with a TAB. This relies on no later field in the header being folded.
    for (auto& l : h)
      if (l.rfind("To:", 0) == 0 || (!to.empty() && !l.empty() && l[0] == '\t' && to.size() < 5))
        to.push_back(l);
    EXPECT_EQ(to, tc.want) << tc.to;
  }
}

TEST(HeaderBuilder, SubjectAndEncodedWords) {
  FixedClock clock;
  // Folding drops the blank after the colon of an empty subject, while the unfolded form keeps it.
  // A raw \xe9 passes when 8-bit characters are allowed. Otherwise the subject becomes an encoded
  // word: Q form for smtpEnc8bit (E9 is written =E9) and B form for smtpEncBase64 (63 61 66 E9
  // gives Y2Fm6Q==).
  struct Case {
    std::string subject;
    bool fold, allow8;
    TSmtpDefaultEncoding enc;
    std::string want;
  } cases[] = {
      {"", true, true, smtpEnc8bit, "Subject:"},
      {"", false, true, smtpEnc8bit, "Subject: "},
      {"caf\xe9", true, true, smtpEnc8bit, "Subject: caf\xe9"},
      {"caf\xe9", true, false, smtpEnc8bit, "Subject: =?iso-8859-1?Q?caf=E9?="},
      {"caf\xe9", true, false, smtpEncBase64, "Subject: =?iso-8859-1?B?Y2Fm6Q==?="},
  };
  for (auto& tc : cases) {
    TComposer c;
    c.HdrSubject = tc.subject;
    c.FoldHeaders = tc.fold;
    c.Allow8bitChars = tc.allow8;
    c.DefaultEncoding = tc.enc;
    auto h = c.Header();
    // rfind with start position 0 can match only at the start of the line, so it serves as a
    // prefix test.
    auto it = std::find_if(h.begin(), h.end(), [](auto& l) { return l.rfind("Subject:", 0) == 0; });
    ASSERT_NE(it, h.end());
    EXPECT_EQ(*it, tc.want) << tc.subject;
  }
}

TEST(HeaderBuilder, PriorityReceiptMailerAndOwnHeaders) {
  FixedClock clock;
  struct Case {
    TSmtpPriority p;
    std::vector<std::string> want;
  } cases[] = {
      {smtpPriorityHighest, {"X-Priority: 1", "Priority: urgent", "X-MSMail-Priority: High"}},
      {smtpPriorityNormal, {"X-Priority: 3", "Priority: Normal", "X-MSMail-Priority: Normal"}},
      {smtpPriorityLowest, {"X-Priority: 5", "Priority: non-urgent", "X-MSMail-Priority: Low"}},
  };
  for (auto& tc : cases) {
    TComposer c;
    c.HdrPriority = tc.p;
    auto h = c.Header();
    auto it = std::find(h.begin(), h.end(), tc.want[0]);
    ASSERT_NE(it, h.end());
    // The three priority fields must be adjacent and in this order. Only the first is searched
    // for; the other two are read from the lines that follow it.
    EXPECT_EQ(std::vector<std::string>(it, it + 3), tc.want);
  }
  TComposer c;
  c.ConfirmReceipt = true;  // no From: no receipt field
  // The %ver% mark is replaced by the program's version, here 8.55, and the text around it stays.
  c.XMailer = "My %ver% mailer";
  auto h = c.Header();
  EXPECT_EQ(
      std::count_if(h.begin(), h.end(), [](auto& l) { return l.rfind("Disposition", 0) == 0; }), 0);
  EXPECT_NE(std::find(h.begin(), h.end(), "X-Mailer: My 8.55 mailer"), h.end());
  // Sender is derived from the From value, so without one the field is left out as well.
  EXPECT_EQ(std::count_if(h.begin(), h.end(), [](auto& l) { return l.rfind("Sender", 0) == 0; }),
            0);

  TComposer own;
  // With OwnHeaders set nothing is generated, not even the empty line that ends the header,
  // although From has a value.
  own.OwnHeaders = true;
  own.HdrFrom = "a@b";
  EXPECT_TRUE(own.Header().empty());
}

TEST(HeaderBuilder, DateAndMessageIdAcrossTimeZones) {
  // The bias is in minutes and is added to local time to get UTC. The local time stays 14:30:07 in
  // all rows, so a bias of 300 gives zone -0500 and 19:30:07 UTC, and -600 gives +1000 and
  // 04:30:07 UTC.
  struct Case {
    int bias;
    const char* zone;
    const char* utc;
  } cases[] = {{-60, "+0100", "20190305133007123"},
               {300, "-0500", "20190305193007123"},
               {0, "+0000", "20190305143007123"},
               {-600, "+1000", "20190305043007123"}};
  for (auto& tc : cases) {
    FixedClock clock(42, tc.bias);
    TComposer c;
    auto h = c.Header();
    EXPECT_NE(
        std::find(h.begin(), h.end(), std::string("Date: Tue, 5 Mar 2019 14:30:07 ") + tc.zone),
        h.end());
    auto it =
        std::find_if(h.begin(), h.end(), [](auto& l) { return l.rfind("Message-ID", 0) == 0; });
    ASSERT_NE(it, h.end());
    // "Message-ID: <" is 13 characters long, and the UTC stamp after it has 17 digits: 8 for the
    // date, 6 for the time and 3 for milliseconds.
    EXPECT_EQ(it->substr(13, 17), tc.utc) << tc.zone;
  }
}

TEST(PlainBody, TextEncodingAndTrimming) {
  FixedClock clock;
  TComposer c;
  // The outer blanks of the first line go, and the line of three blanks becomes an empty line but
  // is not dropped, so four lines go in and four come out.
  c.SetMailMessage(TStringList{"  Hello  ", "   ", ".dot", "last"});
  auto m = c.StableMessage();
  auto ct = std::find(m.begin(), m.end(), "Content-Type: text/plain; charset=\"iso-8859-1\"");
  ASSERT_NE(ct, m.end());
  // Pure 7-bit text in a single-part message carries no transfer encoding field. The \xe9 message
  // below gets one with 8bit, directly after its Content-Type.
  EXPECT_EQ(std::count_if(m.begin(), m.end(),
                          [](auto& l) { return l.rfind("Content-Transfer-Encoding", 0) == 0; }),
            0);
  // The first empty line ends the header, so everything after it is body.
  auto sep = std::find(m.begin(), m.end(), "");
  ASSERT_NE(sep, m.end());
  // The pump dot-stuffs ".dot"; the composer hands it out as it is. No extra line at the end.
  EXPECT_EQ(std::vector<std::string>(sep + 1, m.end()),
            (std::vector<std::string>{"Hello", "", ".dot", "last"}));

  TComposer e;
  e.SetMailMessage(TStringList{"caf\xe9"});
  auto m8 = e.Message();
  auto it = std::find(m8.begin(), m8.end(), "Content-Type: text/plain; charset=\"iso-8859-1\"");
  ASSERT_NE(it, m8.end());
  EXPECT_EQ(*(it + 1), "Content-Transfer-Encoding: 8bit");
  EXPECT_EQ(m8.back(), "caf\xe9");
}

TEST(PlainBody, AttachmentsWithExactBoundaries) {
  FixedClock clock;
  TempDir dir{"compose"};
  const std::string pdf = dir.File("report.pdf", std::string(100, 'x'));
  const std::string empty = dir.File("empty.txt", "");
  TComposer c;
  c.SetMailMessage(TStringList{"Body"});
  c.SetEmailFiles(TStringList{" " + pdf + " ", "", empty});
  auto m = c.StableMessage();
  const std::string b = "= Multipart Boundary 0305191430";
  auto ct = std::find(m.begin(), m.end(), "Content-Type: multipart/mixed;");
  ASSERT_NE(ct, m.end());
  EXPECT_EQ(*(ct + 1), "\tboundary=\"" + b + "\"");
  auto sep = std::find(m.begin(), m.end(), "");
  const std::vector<std::string> body(sep + 1, m.end());
  const std::vector<std::string> want = {
      "This is a multipart MIME message.",
      "",
      "--" + b,
      "Content-Type: text/plain; charset=\"iso-8859-1\"",
      "Content-Transfer-Encoding: 7bit",
      "",
      "Body",
      "",
      "--" + b,
      "Content-Type: application/pdf;",
      "\tname=\"report.pdf\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: attachment;",
      "\tfilename=\"report.pdf\"",
      "",
      "",
  };
  ASSERT_GE(body.size(), 10u);
  // The base64 of the 100 bytes is checked against a decoder below, not by its lines.
  EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 15),
            std::vector<std::string>(want.begin(), want.begin() + 15));
  std::string b64;
  std::size_t i = 15;
  for (; i < body.size() && !body[i].empty(); ++i) b64 += body[i];
  std::string wantB64;  // 100 bytes: 33 whole groups and one padded
  for (int k = 0; k < 33; ++k) wantB64 += "eHh4";
  EXPECT_EQ(b64, wantB64 + "eA==");
  const std::vector<std::string> tail(body.begin() + static_cast<long>(i), body.end());
  const std::vector<std::string> wantTail = {"",
                                             "--" + b,
                                             "Content-Type: text/plain;",
                                             "\tname=\"empty.txt\"",
                                             "Content-Transfer-Encoding: base64",
                                             "Content-Disposition: attachment;",
                                             "\tfilename=\"empty.txt\"",
                                             "",
                                             "",  // the empty file's one empty content line
                                             "",
                                             "--" + b + "--"};
  EXPECT_EQ(tail, wantTail);
}

TEST(PlainBody, LongAttachmentNameFoldsInsideQuotes) {
  FixedClock clock;
  TempDir dir{"compose"};
  const std::string name = std::string(40, 'a') + " " + std::string(25, 'b') + ".txt";  // 70
  const std::string f = dir.File(name, "x");
  for (bool fold : {true, false}) {
    TComposer c;
    c.FoldHeaders = fold;
    c.SetEmailFiles(TStringList{f});
    auto m = c.Message();
    auto it = std::find_if(m.begin(), m.end(), [](auto& l) { return l.rfind("\tname=", 0) == 0; });
    ASSERT_NE(it, m.end());
    if (fold) {
      // The 70-character name is cut after 63 characters: 40 + 1 + 22. The remaining 7 go on a TAB
      // line, and the closing quote comes only there, so the quoted value spans both lines.
      EXPECT_EQ(*it, "\tname=\"" + std::string(40, 'a') + " " + std::string(22, 'b'));
      EXPECT_EQ(*(it + 1), "\tbbb.txt\"");
    } else {
      EXPECT_EQ(*it, "\tname=\"" + name + "\"");
    }
  }
}

TEST(PlainBody, PropertyWrites) {
  TComposer c;
  // The name is trimmed and put in lower case before it is stored, and the code page follows from
  // it: latin1 is 28591.
  c.SetCharSet(" LATIN1 ");
  EXPECT_EQ(c.CharSet(), "latin1");
  EXPECT_EQ(c.CharSetCodePage(), 28591);
  EXPECT_THROW(c.SetCharSet("no-such-charset"), SmtpException);
  // A refused name does not leave the earlier latin1 in place; the charset is windows-1252 after
  // the exception.
  EXPECT_EQ(c.CharSet(), "windows-1252");
  // Widths outside 16 to 1022 are not refused but moved to the nearer end of the range.
  c.SetWrapMsgMaxLineLen(5);
  EXPECT_EQ(c.WrapMsgMaxLineLen(), 16);
  c.SetWrapMsgMaxLineLen(5000);
  EXPECT_EQ(c.WrapMsgMaxLineLen(), 1022);
  TempDir dir{"compose"};
  const std::string ok = dir.File("ok.txt", "1");
  try {
    c.SetEmailFiles(TStringList{ok, (dir.path / "missing.txt").string()});
    // Reached only if SetEmailFiles accepted the missing file; FAIL ends the test here.
    FAIL();
  } catch (const SmtpException& e) {
    EXPECT_EQ(std::string(e.what()),
              "File not found '" + (dir.path / "missing.txt").string() + "'");
  }
  // The exception does not undo the whole write: the existing file that came before the missing
  // one is in the list.
  EXPECT_EQ(c.EmailFiles().Lines, std::vector<std::string>{ok});
}
