#pragma once
// Mailbox texts as the SMTP client reads them: "Name <addr>", "\"Last, First\" <addr>",
// "addr", "Name addr". MAIL FROM and RCPT TO send only the address part.
#include <string>
#include <string_view>

#include "platform/StringList.h"

namespace qor {

struct TParsedAddress {
  std::string DisplayName;
  std::string Address;
};

// Display name and address of one mailbox text; a text without angle brackets whose only word
// holds "@" is an address.
TParsedAddress ParseAddress(std::string_view text);

// Appends the items of an address list to List: items end at "," or ";" outside double quotes
// (a quote after a backslash does not count), are trimmed, and empty ones are skipped. Display
// names and angle brackets stay in the item.
void AddAddressListItems(TStringList& list, std::string_view text);

}  // namespace qor
