/*
 * Cuts a recipient list into single mailbox texts and takes one such text apart into display name
 * and address. The two functions share no state; an item that AddAddressListItems stores keeps its
 * quotes and brackets, so ParseAddress can still read it. Neither reports malformed input:
 * ParseAddress leaves a field empty when it finds nothing for it.
 */
#include "smtp/SmtpAddress.h"

#include "platform/Strings.h"

namespace qor {

TParsedAddress ParseAddress(std::string_view text) {
  TParsedAddress r;
  bool hasLt = text.find('<') != std::string_view::npos;
  std::size_t p = text.find_first_not_of(' ');
  if (p == std::string_view::npos) return r;
  std::string_view s = text.substr(p);
  auto between = [](std::string_view t, std::size_t lt) {
    std::size_t gt = t.find('>', lt + 1);
    return std::string(
        t.substr(lt + 1, gt == std::string_view::npos ? std::string_view::npos : gt - lt - 1));
  };
  if (s[0] == '"' || s[0] == '\'') {
    // Without a closing quote the whole remainder becomes the display name and rest stays empty.
    std::size_t close = s.find(s[0], 1);
    r.DisplayName = std::string(s.substr(1, close == std::string_view::npos ? close : close - 1));
    std::string_view rest =
        close == std::string_view::npos ? std::string_view{} : s.substr(close + 1);
    if (!hasLt) {
      r.Address = Trim(rest);
    } else {
      std::size_t lt = rest.find('<');
      if (lt != std::string_view::npos) r.Address = between(rest, lt);
    }
  } else if (!hasLt) {
    std::size_t sp = s.find(' ');
    r.DisplayName = Trim(s.substr(0, sp));
    if (sp != std::string_view::npos) r.Address = Trim(s.substr(sp + 1));
  } else {
    std::size_t lt = s.find('<');
    r.DisplayName = Trim(s.substr(0, lt));
    r.Address = between(s, lt);
  }
  // A lone word such as a@b was stored as the display name above, so it moves over here; a lone
  // word without "@" leaves Address empty.
  if (r.Address.empty() && r.DisplayName.find('@') != std::string::npos) {
    r.Address = std::move(r.DisplayName);
    r.DisplayName.clear();
  }
  return r;
}

void AddAddressListItems(TStringList& list, std::string_view text) {
  std::size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && text[i] == ' ') ++i;
    std::size_t start = i;
    bool quoted = false;
    // An unclosed quote runs to the end of the text, separators included.
    for (; i < n; ++i) {
      char c = text[i];
      if (c == '"' && (i == 0 || text[i - 1] != '\\'))
        quoted = !quoted;
      else if (!quoted && (c == ',' || c == ';'))
        break;
    }
    std::string item = Trim(text.substr(start, i - start));
    if (!item.empty()) list.Add(std::move(item));
    ++i;  // past the separator
  }
}

}  // namespace qor
