// How long header lines fold: address lists only between mailboxes, a caller's own fields only
// before their blanks, so that a reader unfolding them gets back exactly what was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "smtp/MimeEncode.h"
#include "smtp/SmtpAddress.h"
#include "smtp/SmtpHeaderLines.h"
#include "support/Composer.h"
#include "support/FixedClock.h"
#include "support/TestNames.h"

using namespace qor;
using Lines = std::vector<std::string>;
using Mailboxes = std::vector<TParsedAddress>;

namespace {

// The header list as the program's client sets it up: UTF-8 names as encoded words, or as
// quoted strings where 8-bit text is allowed.
TSmtpHeaderLines FoldingList(bool encoded) {
  TSmtpHeaderLines h;
  h.FoldHeaders = true;
  h.Allow8bitChars = !encoded;
  h.CharSet = "utf-8";
  h.CodePage = 65001;
  h.MultiByte = true;
  return h;
}

// RFC 5322 unfolding: the line breaks go, the blanks after them stay.
std::string Unfolded(const Lines& lines) {
  std::string r;
  for (const std::string& l : lines) r += l;
  return r;
}

struct ListCase {
  const char* Name;
  Mailboxes List;
  bool Encoded;
};

Mailboxes TenPeople() {
  return {{"Kim Lee", "kim@example.com"},         {"Ann Smith", "ann@example.com"},
          {"Doe, John", "john.doe@example.com"},  {"", "bare@example.com"},
          {"Pat O'Brien", "o'brien@example.com"}, {"Lee; Kim", "kim.lee@example.com"},
          {"Dr. Who", "who@example.com"},         {"Say \"Hi\"", "hi@example.com"},
          {"Zoë Ñoño", "zoe@example.com"},        {"Jürgen Müller", "juergen@example.com"}};
}

const ListCase kLists[] = {
    {"ten people with quoted names", TenPeople(), false},
    {"ten people with encoded names", TenPeople(), true},
    {"a name longer than a line stands alone",
     {{"a@example.com", "a@example.com"},
      {"The Accounts Payable Department Of A Company With A Very Long Name", "ap@example.com"},
      {"Bo", "bo@example.com"}},
     false},
    {"an encoded name longer than a line folds between its words",
     {{"", "first@example.com"},
      {"Ünïcödé Nämes Fïll Ëncödéd Wörds Qüïcklÿ Änd Nëëd Möré Thän Öné Lïné", "u@example.com"}},
     true},
    {"bare addresses",
     {{"", "first.person@example.com"},
      {"", "second.person@example.com"},
      {"", "third.person@example.com"},
      {"", "fourth.person@example.com"}},
     false},
};

class AddressFold : public testing::TestWithParam<ListCase> {};

TEST_P(AddressFold, BreaksOnlyAfterTheCommaBetweenMailboxesOrBetweenEncodedWords) {
  TSmtpHeaderLines h = FoldingList(GetParam().Encoded);
  h.AddAddrHdr("To: ", GetParam().List);
  const Lines& lines = h.Lines;
  ASSERT_GT(lines.size(), 1u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& before = lines[i - 1];
    const std::string& line = lines[i];
    ASSERT_EQ(line[0], '\t') << line;
    const bool betweenMailboxes = before.back() == ',';
    const bool betweenWords = before.ends_with("?=") && line.starts_with("\t=?");
    EXPECT_TRUE(betweenMailboxes || betweenWords) << before << " | " << line;
  }
  for (const std::string& line : lines) {
    const bool oneMailbox = std::count(line.begin(), line.end(), '@') == 1;
    EXPECT_TRUE(line.size() <= 76 || oneMailbox) << line;
  }
  if (GetParam().Encoded) return;  // the whole-program test decodes those
  // Read back through the one address-list parser: every name and address exactly as given.
  const std::string unfolded = Unfolded(lines);
  ASSERT_TRUE(unfolded.starts_with("To: "));
  Mailboxes back;
  for (const TAddressItem& item : ParseAddressList(unfolded.substr(4))) {
    EXPECT_EQ(item.Kind, TAddressItem::aiMailbox) << item.Text;
    back.push_back(item.Mailbox);
  }
  ASSERT_EQ(back.size(), GetParam().List.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].DisplayName, GetParam().List[i].DisplayName);
    EXPECT_EQ(back[i].Address, GetParam().List[i].Address);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, AddressFold, testing::ValuesIn(kLists),
                         [](const auto& c) { return qor::test::TestNameOf(c.param.Name); });

TEST(AddressFold, FourRecipientsKeepTheBlanksOfTheirNames) {
  TSmtpHeaderLines h = FoldingList(false);
  h.AddAddrHdr("To: ", Mailboxes{{"Kim Lee", "kim@example.com"},
                                 {"Ann Smith", "ann@example.com"},
                                 {"Bob Brown", "bob@example.com"},
                                 {"Carol Day", "carol@example.com"}});
  EXPECT_EQ(h.Lines,
            (Lines{"To: \"Kim Lee\" <kim@example.com>,\"Ann Smith\" <ann@example.com>,",
                   "\t\"Bob Brown\" <bob@example.com>,\"Carol Day\" <carol@example.com>"}));
}

struct FieldCase {
  const char* Name;
  const char* Field;
  const char* Value;
  Lines Want;
};

const FieldCase kFields[] = {
    {"a short value is one line",
     "List-Unsubscribe-Post",
     "List-Unsubscribe=One-Click",
     {"List-Unsubscribe-Post: List-Unsubscribe=One-Click"}},
    {"urls fold before the blank between them, never inside one",
     "List-Unsubscribe",
     "<https://example.com/unsubscribe?list=news;id=1234567890abcdef>, "
     "<mailto:unsub@example.com?subject=unsubscribe>",
     {"List-Unsubscribe: <https://example.com/unsubscribe?list=news;id=1234567890abcdef>,",
      " <mailto:unsub@example.com?subject=unsubscribe>"}},
    {"a word longer than a line stays whole",
     "List-Unsubscribe",
     "<https://example.com/a/very/long/path/that/has/no/blank/in/it/anywhere/at/all/x>",
     {"List-Unsubscribe: "
      "<https://example.com/a/very/long/path/that/has/no/blank/in/it/anywhere/at/all/x>"}},
    {"runs of blanks go with the word after them",
     "X-Words",
     "one two  three\tfour     five six seven eight nine ten eleven twelve thirteen",
     {"X-Words: one two  three\tfour     five six seven eight nine ten eleven twelve",
      " thirteen"}},
    {"non-ascii text becomes utf-8 encoded words",
     "X-Greeting",
     "Grüße",
     {"X-Greeting: =?utf-8?Q?Gr=C3=BC=C3=9Fe?="}},
};

class WrittenField : public testing::TestWithParam<FieldCase> {};

TEST_P(WrittenField, FoldsOnlyBeforeItsBlanksAndUnfoldsToTheValue) {
  const FieldCase& c = GetParam();
  TSmtpHeaderLines h = FoldingList(false);
  const std::string head = std::string(c.Field) + ": ";
  h.AddFieldAsWritten(head, c.Value);
  EXPECT_EQ(h.Lines, c.Want);
  if (!TextNeedsEncoding(c.Value)) {
    EXPECT_EQ(Unfolded(h.Lines), head + c.Value);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, WrittenField, testing::ValuesIn(kFields),
                         [](const auto& c) { return qor::test::TestNameOf(c.param.Name); });

TEST(HeaderBuilder, ReplyToListAndOwnFieldsStandInTheirPlaces) {
  qor::test::FixedClock clock;
  qor::test::TComposer c;
  c.HdrFrom = "ann@x.org";
  c.HdrReplyTo = "ignored@x.org";  // the parsed list wins, as for To and Cc
  c.HdrReplyToList = {{"Desk, Support", "desk@x.org"}, {"", "o'brien@x.org"}};
  c.XMailer = "QOREMAIL Ver. 4.00";
  c.HdrExtraFields = {{"List-Unsubscribe", "<mailto:u@x.org>"},
                      {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"}};
  const Lines h = c.Header();
  ASSERT_GE(h.size(), 4u);
  EXPECT_EQ(h[0], "Reply-To: \"Desk, Support\" <desk@x.org>,o'brien@x.org");
  EXPECT_EQ(Lines(h.end() - 4, h.end()),
            (Lines{"X-Mailer: QOREMAIL Ver. 4.00", "List-Unsubscribe: <mailto:u@x.org>",
                   "List-Unsubscribe-Post: List-Unsubscribe=One-Click", ""}));
}

TEST(HeaderFieldName, TakesPrintableAsciiWithoutColonAndKnowsTheBuildersOwn) {
  const std::pair<const char*, bool> kNames[] = {{"List-Unsubscribe", true},
                                                 {"X-a!#$%&'*+.^_`|~", true},
                                                 {"", false},
                                                 {"Bad Name", false},
                                                 {"X:Y", false},
                                                 {"X-Caf\xc3\xa9", false},
                                                 {"X\x7f", false}};
  for (const auto& [name, valid] : kNames) EXPECT_EQ(IsFieldName(name), valid) << name;
  for (const char* owned :
       {"from", "TO", "Cc", "bcc", "Subject", "DATE", "message-id", "Mime-Version", "Content-Type",
        "content-disposition", "Sender", "reply-to", "X-Mailer", "Return-Path",
        "Disposition-Notification-To", "x-priority", "Priority", "X-MSMail-Priority"})
    EXPECT_TRUE(IsBuilderOwnedField(owned)) << owned;
  for (const char* free : {"List-Unsubscribe", "X-From", "Tos", "Contents", "Received"})
    EXPECT_FALSE(IsBuilderOwnedField(free)) << free;
}

}  // namespace
