#include "sender/PasteIndex.h"

#include "platform/Strings.h"

namespace qor {

namespace {

const char kCommandStart[] = "<!--?";

bool HoldsCommand(const std::string& line) {
  return line.find(kCommandStart) != std::string::npos;
}

// A row that some paste marker could match: only then does a paste have to look at it later.
bool CouldBeMarker(const std::string& line) {
  if (!HoldsCommand(line)) return false;
  std::string cmp = PasteComparisonText(line);
  static const std::string kHead = "<!--?PASTE", kTail = "?-->";
  return cmp.size() >= kHead.size() + kTail.size() && cmp.compare(0, kHead.size(), kHead) == 0 &&
         cmp.compare(cmp.size() - kTail.size(), kTail.size(), kTail) == 0;
}

}  // namespace

std::string PasteComparisonText(const std::string& line) {
  std::string cmp;
  for (char c : Trim(line))
    if (c != ' ') cmp.push_back(UpCase(c));
  return cmp;
}

void TPasteIndex::Attach(TStringList& lines) {
  List = &lines;
  HasQueued = false;
  Rebuild();
}

void TPasteIndex::Detach() {
  List = nullptr;
  FirstLine.clear();
  Queued.clear();
  HasQueued = false;
}

void TPasteIndex::Rebuild() {
  Stale = false;
  FirstLine.clear();
  Queued.clear();
  IndexedCount = List->Count();
  for (std::size_t i = 0; i < List->Count(); ++i)
    if (HoldsCommand((*List)[i])) FirstLine.emplace(PasteComparisonText((*List)[i]), i);
}

bool TPasteIndex::Paste(const std::string& marker, std::vector<std::string>&& rows) {
  if (List == nullptr) return false;
  // A list resized behind the index's back (a contract breach) is indexed afresh rather than
  // trusted; rows queued for its old content are dropped with it.
  if (Stale || IndexedCount != List->Count()) {
    HasQueued = false;
    Rebuild();
  }
  auto it = FirstLine.find(marker);
  if (it == FirstLine.end()) return false;
  bool markerLike = false;
  for (auto& r : rows) markerLike = markerLike || CouldBeMarker(r);
  if (!markerLike) {
    if (rows.empty()) return true;
    auto& q = Queued[it->second];
    for (auto& r : rows) q.push_back(std::move(r));
    HasQueued = true;
    return true;
  }
  // Rare: a value put a paste marker into a row. Insert literally and index afresh.
  Flush();
  if (Stale) Rebuild();
  std::size_t at = FirstLine.at(marker);
  auto& v = List->Lines;
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
           std::make_move_iterator(rows.end()));
  Rebuild();
  return true;
}

void TPasteIndex::Flush() {
  if (List == nullptr || !HasQueued) return;
  std::size_t total = List->Count();
  for (auto& [line, q] : Queued) total += q.size();
  std::vector<std::string> merged;
  merged.reserve(total);
  auto next = Queued.begin();
  for (std::size_t i = 0; i < List->Count(); ++i) {
    if (next != Queued.end() && next->first == i) {
      // Each row's memory goes back as soon as the row has moved.
      for (auto& q = next->second; !q.empty(); q.pop_front()) merged.push_back(std::move(q.front()));
      next = Queued.erase(next);
    }
    merged.push_back(std::move((*List)[i]));
  }
  List->Lines = std::move(merged);
  Queued.clear();
  HasQueued = false;
  Stale = true;
}

}  // namespace qor
