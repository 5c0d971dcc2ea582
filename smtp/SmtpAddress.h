#pragma once
// Mailbox texts as the SMTP client reads them: "Name <addr>", "\"Last, First\" <addr>",
// "addr", "Name addr". MAIL FROM and RCPT TO send only the address part.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

namespace qor {

struct TParsedAddress {
  std::string DisplayName;
  std::string Address;
};

// Display name and address of one mailbox text; a text that is a mailbox address as a whole
// ("john smith"@example.com included) is an address, and so is the only word of a text without
// angle brackets that holds "@".
TParsedAddress ParseAddress(std::string_view text);

// Appends the items of an address list to List: items end at "," or ";" outside double quotes
// (a quote after a backslash does not count), are trimmed, and empty ones are skipped. Display
// names and angle brackets stay in the item.
void AddAddressListItems(TStringList& list, std::string_view text);

// Whether address is an RFC 5322 mailbox address that RCPT TO and a header carry as it is: a local
// part of atext and dots, or a quoted string, "@", and a domain of atext and dots or a literal
// in brackets. Bytes from 0x80 count as text (RFC 6532). Lenient about where the dots stand,
// as servers are.
bool IsMailboxAddress(std::string_view address);

// One item of an address list as written, and how it reads.
struct TAddressItem {
  enum TKind : std::uint8_t {
    aiMailbox,      // a mailbox: "addr", "Name <addr>", "\"Last, First\" <addr>"
    aiNameAddress,  // "Name addr" without brackets: read as the name and the address
    aiUnbalanced,   // "Name "X <addr>": the address is clear, the name's quote is not closed
    aiUnclosed,     // "Name <addr" without its ">": not delivered
    aiNotMailbox,   // anything else: not delivered
  };
  std::string Text;  // the item, trimmed
  TParsedAddress Mailbox;
  TKind Kind = aiMailbox;
  bool Delivered() const { return Kind <= aiUnbalanced; }
};

// The items of an address list: they end at "," or ";" outside a quoted string, angle brackets
// and a comment; an apostrophe is text (o'brien@example.com) unless it opens a name that is
// closed before "<" ('Last, First' <addr>). A quote, bracket or parenthesis that is never
// closed is text. Empty items are left out. The names come unquoted.
std::vector<TAddressItem> ParseAddressList(std::string_view text);

}  // namespace qor
