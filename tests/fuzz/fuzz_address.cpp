// Mailbox texts and address lists as the SMTP client reads them.
#include "FuzzSupport.h"
#include "platform/Strings.h"
#include "smtp/CustomSmtpClient.h"
#include "smtp/SmtpAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor;
  const std::string_view text = fuzz::AsText(data, size);
  ParseAddress(text);
  TStringList items;
  AddAddressListItems(items, text);
  for (const std::string& item : items) {
    TParsedAddress a = ParseAddress(item);
    // An item is trimmed, never empty, and holds what the parse returns.
    if (item.empty() || a.Address.size() > item.size()) __builtin_trap();
  }
  // The one list parser: every item is trimmed and not empty, and what it delivers is a mailbox.
  for (const TAddressItem& item : ParseAddressList(text)) {
    if (item.Text.empty() || item.Text != Trim(item.Text)) __builtin_trap();
    if (item.Delivered() && !IsMailboxAddress(item.Mailbox.Address)) __builtin_trap();
  }
  TCustomSmtpClient client;
  client.AddRcptNames(std::string(text), std::string(text), std::string());
  return 0;
}
