// Address lists as people and programs write them: where items end, what each reads as, and
// which addresses RCPT TO can carry.
#include <gtest/gtest.h>

#include "smtp/SmtpAddress.h"
#include "support/TestNames.h"

namespace qor::test {
namespace {

using K = TAddressItem::TKind;

// What one parsed item must read as. For an item that is no mailbox, address holds the item's text
// as written, such as "x@", or nothing for "<>".
struct Item {
  K kind;
  const char* name;
  const char* address;
};

struct ListCase {
  // Free text that also becomes the test's name through TestNameOf, so two cases need distinct
  // wordings.
  const char* what;
  const char* text;
  std::vector<Item> items;
};

const ListCase kLists[] = {
    {"commas and semicolons both end items",
     "a@x.test, b@x.test;c@x.test",
     {{K::aiMailbox, "", "a@x.test"},
      {K::aiMailbox, "", "b@x.test"},
      {K::aiMailbox, "", "c@x.test"}}},
    {"an apostrophe in an address is text",
     "o'brien@x.test, ann@x.test",
     {{K::aiMailbox, "", "o'brien@x.test"}, {K::aiMailbox, "", "ann@x.test"}}},
    {"an apostrophe in a name is text",
     "Pat O'Brien <pat@x.test>; Bo <bo@x.test>",
     {{K::aiMailbox, "Pat O'Brien", "pat@x.test"}, {K::aiMailbox, "Bo", "bo@x.test"}}},
    {"separators inside a quoted name",
     "\"Doe, John; Jr\" <j@x.test>, k@x.test",
     {{K::aiMailbox, "Doe, John; Jr", "j@x.test"}, {K::aiMailbox, "", "k@x.test"}}},
    {"separators inside an apostrophe name",
     "'Last, First' <f@x.test>",
     {{K::aiMailbox, "Last, First", "f@x.test"}}},
    {"escaped quotes in a name",
     R"("Bob \"B\" Smith" <b@x.test>)",
     {{K::aiMailbox, "Bob \"B\" Smith", "b@x.test"}}},
    {"a quoted local part",
     R"("john smith"@x.test, "a,b"@x.test)",
     {{K::aiMailbox, "", "\"john smith\"@x.test"}, {K::aiMailbox, "", "\"a,b\"@x.test"}}},
    {"a comment is not a separator",
     "ann@x.test (Ann; work), b@x.test",
     {{K::aiMailbox, "", "ann@x.test"}, {K::aiMailbox, "", "b@x.test"}}},
    {"an unclosed bracket ends at the separator",
     "Bob <bob@x.test; carol@x.test",
     {{K::aiUnclosed, "Bob", "bob@x.test"}, {K::aiMailbox, "", "carol@x.test"}}},
    {"a bracket closes before the next one opens",
     "Bob <bob@x.test; Carol <carol@x.test>",
     {{K::aiUnclosed, "Bob", "bob@x.test"}, {K::aiMailbox, "Carol", "carol@x.test"}}},
    {"an unbalanced quote in a name",
     "Bob \"Boss <boss@x.test>, c@x.test",
     {{K::aiUnbalanced, "Bob Boss", "boss@x.test"}, {K::aiMailbox, "", "c@x.test"}}},
    {"a name and an address without brackets",
     "john smith@x.test",
     {{K::aiNameAddress, "john", "smith@x.test"}}},
    {"words that are no mailbox",
     "not an address, <>, x@",
     {{K::aiNotMailbox, "", "not an address"},
      {K::aiNotMailbox, "", ""},
      {K::aiNotMailbox, "", "x@"}}},
    {"an envelope parameter smuggled after the address",
     "a@b.c>\tRET=FULL",
     {{K::aiNotMailbox, "", "a@b.c>\tRET=FULL"}}},
    {"empty items are left out", " ; ,a@x.test,, ", {{K::aiMailbox, "", "a@x.test"}}},
};

class AddressList : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddressList, ItemsReadAsWritten) {
  const std::vector<TAddressItem> got = ParseAddressList(GetParam().text);
  // Has to be an ASSERT: the loop indexes the expected items by the parsed count, so going on
  // after a mismatch could read past the end of the table's list.
  ASSERT_EQ(got.size(), GetParam().items.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Item& want = GetParam().items[i];
    // Each check prints the item's own text, which shows the piece that was misread when a list
    // holds several.
    EXPECT_EQ(got[i].Kind, want.kind) << got[i].Text;
    EXPECT_EQ(got[i].Mailbox.DisplayName, want.name) << got[i].Text;
    EXPECT_EQ(got[i].Mailbox.Address, want.address) << got[i].Text;
  }
}

// TestNameOf is needed because the descriptions contain blanks, which googletest does not accept
// in a parameter name.
INSTANTIATE_TEST_SUITE_P(Recipients, AddressList, ::testing::ValuesIn(kLists),
                         [](const auto& c) { return TestNameOf(c.param.what); });

TEST(MailboxAddress, TakesWhatRfc5322AllowsAndNothingThatEndsTheCommand) {
  // An "@" inside a quoted local part does not split the address, so "a@b"@x.test passes, while
  // the unquoted a@@x.test below does not. Bytes above 127 are accepted on both sides of the "@",
  // here as UTF-8.
  for (const char* good : {"a@x.test", "o'brien@x.test", "a+b=c/d@x.test", "{x}~y!@x.test",
                           "\"john smith\"@x.test", "\"a@b\"@x.test", "u@[192.0.2.1]",
                           "j\xC3\xBCrgen@m\xC3\xBCller.de", "first.last@sub.x.test"})
    EXPECT_TRUE(IsMailboxAddress(good)) << good;
  for (const char* bad : {"", "@x.test", "a@", "a@@x.test", "a b@x.test", "a@x test", "a@x.test>",
                          "a@b.c>\tRET=FULL", "<a@x.test>", "a\r\n@x.test", "\"open@x.test",
                          "a@[1.2.3.4", "a(b)@x.test", "a,b@x.test", "a;b@x.test", "a:b@x.test"})
    EXPECT_FALSE(IsMailboxAddress(bad)) << bad;
}

}  // namespace
}  // namespace qor::test
