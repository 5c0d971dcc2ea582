#include "sender/VariableStore.h"

#include "platform/Strings.h"

namespace qor {

namespace {

// The name part of an entry as the store compares it: before the first "=", trimmed.
std::string EntryName(std::string_view entry) {
  return Trim(entry.substr(0, entry.find('=')));
}

}  // namespace

int TVariableStore::FindVariable(std::string_view name) const {
  auto it = Index.find(Trim(UpperCase(name)));
  return it == Index.end() ? -1 : it->second;
}

void TVariableStore::SetVariable(std::string_view name, std::string_view value) {
  std::string key = Trim(UpperCase(name));
  std::string entry = key + "=" + Trim(value);
  auto it = Index.find(key);
  if (it != Index.end()) {
    Entries[static_cast<std::size_t>(it->second)] = std::move(entry);
    return;
  }
  // A name holding "=" is filed under its part before the "=", as a list scan would see it;
  // emplace keeps an earlier entry of that name first.
  Index.emplace(EntryName(entry), static_cast<int>(Entries.size()));
  Entries.push_back(std::move(entry));
}

bool TVariableStore::FindValue(std::string_view name, std::string_view& value) const {
  int i = FindVariable(name);
  if (i < 0) return false;
  const std::string& e = Entries[static_cast<std::size_t>(i)];
  value = std::string_view(e).substr(e.find('=') + 1);
  return true;
}

std::string TVariableStore::GetVariable(std::string_view name) const {
  std::string_view v;
  return FindValue(name, v) ? std::string(v) : std::string();
}

void TVariableStore::Clear() {
  Entries.clear();
  Index.clear();
}

}  // namespace qor
