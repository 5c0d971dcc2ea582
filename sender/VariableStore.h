#pragma once
// The template variables: an ordered list of NAME=value entries.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qor {

class TVariableStore {
 public:
  // Index of the first entry whose name (text before its first "=", trimmed) equals
  // name upper-cased and trimmed; -1 when there is none. Constant time.
  int FindVariable(std::string_view name) const;
  // Entry := Trim(UpperCase(name)) + "=" + Trim(value); replaces the entry FindVariable finds,
  // else appends. Entries keep the order in which their names were first set.
  void SetVariable(std::string_view name, std::string_view value);
  // The text after the first "=" of the entry FindVariable finds; empty when there is none.
  std::string GetVariable(std::string_view name) const;
  // Same as GetVariable without a copy: false when the variable is not set. The view is valid
  // until the store next changes.
  bool FindValue(std::string_view name, std::string_view& value) const;

  void Clear();
  std::size_t Count() const { return FEntries.size(); }
  // The entries, NAME=value, in store order (read-only; change them through SetVariable).
  const std::vector<std::string>& Items() const { return FEntries; }

 private:
  // Looks names up as views: a name already trimmed and upper-cased needs no copy.
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::vector<std::string> FEntries;
  // Entry name -> index of its first entry, so lookups never scan the list.
  std::unordered_map<std::string, int, THash, std::equal_to<>> FIndex;
};

}  // namespace qor
