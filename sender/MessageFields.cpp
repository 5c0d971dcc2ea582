/*
 * Stores template blocks in order beside an index by name, and resets the message record.
 */
#include "sender/MessageFields.h"

#include "platform/Strings.h"

namespace qor {

void TBlockList::AddBlock(std::string_view name, const TStringList& lines) {
  std::string key = UpperCase(name);
  FFirst.emplace(key, static_cast<int>(FItems.size()));  // keeps an earlier block of that name
  FItems.push_back(TBlocks{std::move(key), lines});
}

int TBlockList::FindBlock(std::string_view name) const {
  auto it = FFirst.find(UpperCase(name));
  return it == FFirst.end() ? -1 : it->second;
}

void TBlockList::FreeBlocks() {
  // Both are cleared together, since an index left in the map would point past the emptied vector.
  FItems.clear();
  FFirst.clear();
}

void TMessageFields::Reset() {
  *this = TMessageFields();
}

}  // namespace qor
