#include "sender/MessageFields.h"

#include "platform/Strings.h"

namespace qor {

void TBlockList::AddBlock(std::string_view name, const TStringList& lines) {
  std::string key = UpperCase(name);
  First.emplace(key, static_cast<int>(Items.size()));  // keeps an earlier block of that name
  Items.push_back(TBlocks{std::move(key), lines});
}

int TBlockList::FindBlock(std::string_view name) const {
  auto it = First.find(UpperCase(name));
  return it == First.end() ? -1 : it->second;
}

void TBlockList::FreeBlocks() {
  Items.clear();
  First.clear();
}

void TMessageFields::Reset() {
  *this = TMessageFields();
}

}  // namespace qor
