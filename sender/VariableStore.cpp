#include "sender/VariableStore.h"

#include <functional>

#include "platform/Strings.h"

namespace qor {

namespace {

// The name part of an entry as the store compares it: before the first "=", trimmed.
std::string EntryName(std::string_view entry) {
  return Trim(entry.substr(0, entry.find('=')));
}

bool HasLowerCase(std::string_view s) {
  for (char c : s)
    if (UpCase(c) != c) return true;
  return false;
}

}  // namespace

int TVariableStore::FindVariable(std::string_view name) const {
  // Names come mostly in their stored form (from markers, upper-cased once): no copy for those.
  const std::string_view trimmed = TrimView(name);
  auto it = HasLowerCase(trimmed) ? FIndex.find(UpperCase(trimmed)) : FIndex.find(trimmed);
  return it == FIndex.end() ? -1 : it->second;
}

void TVariableStore::SetVariable(std::string_view name, std::string_view value) {
  const std::string key = UpperCase(TrimView(name));
  const std::string_view val = TrimView(value);
  auto it = FIndex.find(key);
  if (it != FIndex.end()) {
    std::string& entry = FEntries[static_cast<std::size_t>(it->second)];
    const std::less<const char*> before;
    if (!before(val.data(), entry.data()) && before(val.data(), entry.data() + entry.size() + 1))
      entry = key + "=" + std::string(val);  // the value is a view of this very entry
    else
      entry.assign(key).append("=").append(val);  // in place: a merge sets the same few names
    return;
  }
  std::string entry = key + "=" + std::string(val);
  // A name holding "=" is filed under its part before the "=", as a list scan would see it;
  // emplace keeps an earlier entry of that name first.
  FIndex.emplace(EntryName(entry), static_cast<int>(FEntries.size()));
  FEntries.push_back(std::move(entry));
}

bool TVariableStore::FindValue(std::string_view name, std::string_view& value) const {
  int i = FindVariable(name);
  if (i < 0) return false;
  const std::string& e = FEntries[static_cast<std::size_t>(i)];
  value = std::string_view(e).substr(e.find('=') + 1);
  return true;
}

std::string TVariableStore::GetVariable(std::string_view name) const {
  std::string_view v;
  return FindValue(name, v) ? std::string(v) : std::string();
}

void TVariableStore::Clear() {
  FEntries.clear();
  FIndex.clear();
}

}  // namespace qor
