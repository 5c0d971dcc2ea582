#include "smtp/SmtpAddress.h"

#include "platform/Strings.h"

namespace qor {

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

bool IsAtext(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != kNpos;
}

// atext and dots, at least one atext.
bool IsDotAtom(std::string_view s) {
  bool text = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '.') continue;
    if (!IsAtext(c)) return false;
    text = true;
  }
  return text;
}

// Where the quoted string that opens at s[open] ends, past its closing quote; kNpos when it is
// never closed. A backslash takes the next character as it is.
std::size_t QuotedEnd(std::string_view s, std::size_t open) {
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\')
      ++i;
    else if (s[i] == '"')
      return i + 1;
  }
  return kNpos;
}

// Where the comment that opens at s[open] ends, past its ")"; kNpos when it is never closed.
std::size_t CommentEnd(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '\\')
      ++i;
    else if (s[i] == '(')
      ++depth;
    else if (s[i] == ')' && --depth == 0)
      return i + 1;
  }
  return kNpos;
}

bool Printable(std::string_view s) {
  for (const char ch : s)
    if (const auto c = static_cast<unsigned char>(ch); (c < 32 && c != '\t') || c == 127)
      return false;
  return true;
}

// The text without its closed comments, trimmed.
std::string WithoutComments(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t end = s[i] == '(' ? CommentEnd(s, i) : kNpos;
    if (end != kNpos) {
      i = end;
      continue;
    }
    if (s[i] == '"') {
      const std::size_t q = QuotedEnd(s, i);
      if (q != kNpos) {
        r.append(s.substr(i, q - i));
        i = q;
        continue;
      }
    }
    r += s[i++];
  }
  return Trim(r);
}

// A 'name' in apostrophes that the item opens with, closed before its "<": where it ends.
std::size_t ApostropheNameEnd(std::string_view s, std::size_t open) {
  const std::size_t close = s.find('\'', open + 1);
  if (close == kNpos) return kNpos;
  const std::size_t next = s.find_first_not_of(" \t", close + 1);
  return next != kNpos && s[next] == '<' ? close + 1 : kNpos;
}

// The first "<" outside quoted strings and an apostrophe name, or kNpos.
std::size_t OpeningBracket(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t end = kNpos;
    if (s[i] == '"') end = QuotedEnd(s, i);
    if (s[i] == '\'' && s.find_first_not_of(" \t") == i) end = ApostropheNameEnd(s, i);
    if (end != kNpos)
      i = end - 1;
    else if (s[i] == '<')
      return i;
  }
  return kNpos;
}

// A display name unquoted: closed quoted strings give their text, a quote never closed is
// dropped (Balanced turns false), a name wholly in apostrophes loses them.
std::string NameText(std::string_view s, bool& balanced) {
  std::string t = Trim(s);
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'')
    return Trim(t.substr(1, t.size() - 2));
  std::string r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '"') {
      r += t[i];
      continue;
    }
    const std::size_t end = QuotedEnd(t, i);
    if (end == kNpos) {
      balanced = false;
      continue;
    }
    for (std::size_t j = i + 1; j + 1 < end; ++j) {
      if (t[j] == '\\' && j + 2 < end) ++j;
      r += t[j];
    }
    i = end - 1;
  }
  return Trim(r);
}

TAddressItem ReadItem(std::string text) {
  TAddressItem r;
  r.Text = std::move(text);
  const std::string_view s = r.Text;
  bool balanced = true;
  if (std::string bare = WithoutComments(s); IsMailboxAddress(bare)) {
    r.Mailbox.Address = std::move(bare);
    return r;
  }
  if (const std::size_t lt = OpeningBracket(s); lt != kNpos) {
    const std::size_t gt = s.find('>', lt + 1);
    r.Mailbox.DisplayName = NameText(s.substr(0, lt), balanced);
    if (gt == kNpos) {
      r.Mailbox.Address = Trim(s.substr(lt + 1));
      r.Kind = TAddressItem::aiUnclosed;
      return r;
    }
    r.Mailbox.Address = WithoutComments(s.substr(lt + 1, gt - lt - 1));
    if (!IsMailboxAddress(r.Mailbox.Address))
      r.Kind = TAddressItem::aiNotMailbox;
    else if (!balanced)
      r.Kind = TAddressItem::aiUnbalanced;
    return r;
  }
  // "Name addr", as the client has always read a text without brackets.
  if (const std::size_t blank = s.find_last_of(" \t"); blank != kNpos) {
    const std::string_view last = s.substr(blank + 1);
    if (IsMailboxAddress(last)) {
      r.Mailbox.DisplayName = NameText(s.substr(0, blank), balanced);
      r.Mailbox.Address = std::string(last);
      r.Kind = TAddressItem::aiNameAddress;
      return r;
    }
  }
  r.Mailbox.Address = r.Text;
  r.Kind = TAddressItem::aiNotMailbox;
  return r;
}

}  // namespace

bool IsMailboxAddress(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == kNpos || at == 0 || at + 1 == address.size()) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  const bool quoted = local.size() >= 2 && local[0] == '"' && QuotedEnd(local, 0) == local.size() &&
                      Printable(local);
  if (!quoted && !IsDotAtom(local)) return false;
  if (domain.front() == '[') {
    if (domain.size() < 3 || domain.back() != ']') return false;
    for (const char ch : domain.substr(1, domain.size() - 2))
      if (const auto c = static_cast<unsigned char>(ch);
          c <= 32 || c >= 127 || c == '[' || c == ']' || c == '\\')
        return false;
    return true;
  }
  return IsDotAtom(domain);
}

std::vector<TAddressItem> ParseAddressList(std::string_view text) {
  std::vector<TAddressItem> items;
  std::size_t start = 0;
  auto close = [&](std::size_t end) {
    std::string item = Trim(text.substr(start, end - start));
    if (!item.empty()) items.push_back(ReadItem(std::move(item)));
    start = end + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::size_t end = kNpos;
    if (c == '"') end = QuotedEnd(text, i);
    if (c == '(') end = CommentEnd(text, i);
    if (c == '\'' && Trim(text.substr(start, i - start)).empty()) end = ApostropheNameEnd(text, i);
    if (c == '<') {
      // Closed before another "<" opens: "Bob <bob@x; Carol <carol@x>" is two items.
      const std::size_t gt = text.find_first_of("<>", i + 1);
      if (gt != kNpos && text[gt] == '>') end = gt + 1;
    }
    if (end != kNpos)
      i = end - 1;
    else if (c == ',' || c == ';')
      close(i);
  }
  close(text.size());
  return items;
}

TParsedAddress ParseAddress(std::string_view text) {
  TParsedAddress r;
  if (std::string whole = Trim(text); IsMailboxAddress(whole)) {
    r.Address = std::move(whole);
    return r;
  }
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
