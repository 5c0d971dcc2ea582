// Mailbox texts and address lists as the SMTP client reads them.
#include "FuzzSupport.h"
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
  TCustomSmtpClient client;
  client.AddRcptNames(std::string(text), std::string(text), std::string());
  return 0;
}
