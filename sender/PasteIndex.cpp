#include "sender/PasteIndex.h"

#include <algorithm>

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
  FList = &lines;
  FHasQueued = false;
  Rebuild();
}

void TPasteIndex::Detach() {
  FList = nullptr;
  FFirstLine.clear();
  FQueued.clear();
  FHasQueued = false;
}

void TPasteIndex::Rebuild() {
  FStale = false;
  FFirstLine.clear();
  FQueued.clear();
  FIndexedCount = FList->Count();
  for (std::size_t i = 0; i < FList->Count(); ++i)
    if (HoldsCommand((*FList)[i])) FFirstLine.emplace(PasteComparisonText((*FList)[i]), i);
}

bool TPasteIndex::Paste(const std::string& marker, std::vector<std::string>&& rows) {
  if (FList == nullptr) return false;
  // A list resized behind the index's back (a contract breach) is indexed afresh rather than
  // trusted; rows queued for its old content are dropped with it.
  if (FStale || FIndexedCount != FList->Count()) {
    FHasQueued = false;
    Rebuild();
  }
  auto it = FFirstLine.find(marker);
  if (it == FFirstLine.end()) return false;
  bool markerLike = false;
  for (auto& r : rows) markerLike = markerLike || CouldBeMarker(r);
  if (!markerLike) {
    if (rows.empty()) return true;
    auto& q = FQueued[it->second];
    for (auto& r : rows) q.push_back(std::move(r));
    FHasQueued = true;
    return true;
  }
  // Rare: a value put a paste marker into a row. Insert literally and index afresh.
  Flush();
  if (FStale) Rebuild();
  std::size_t at = FFirstLine.at(marker);
  auto& v = FList->Lines;
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
           std::make_move_iterator(rows.end()));
  Rebuild();
  return true;
}

void TPasteIndex::Reserve(const std::string& marker, std::size_t rows) {
  // Address space only: pages of a reservation that stays unused are never touched. Capped, and
  // only for rows that all go to one place (the usual merge), so a wrong guess cannot ask for
  // absurd amounts.
  constexpr std::size_t kMaxRows = std::size_t(1) << 20;
  if (FList == nullptr || FStale || FIndexedCount != FList->Count()) return;
  auto it = FFirstLine.find(marker);
  if (it == FFirstLine.end()) return;
  if (!FQueued.empty() && (FQueued.size() > 1 || FQueued.begin()->first != it->second)) return;
  auto& q = FQueued[it->second];
  // With the list's own lines, so that the flush can merge in the rows' room.
  const std::size_t want = q.size() + std::min(rows, kMaxRows) + FList->Count();
  if (q.capacity() < want) q.reserve(std::max(want, 2 * q.capacity()));
}

void TPasteIndex::Flush() {
  if (FList == nullptr || !FHasQueued) return;
  auto& lines = FList->Lines;
  auto move = [](auto from, auto to) {
    return std::pair(std::make_move_iterator(from), std::make_move_iterator(to));
  };
  std::vector<std::string>& rows = FQueued.begin()->second;
  if (FQueued.size() == 1 && rows.capacity() >= rows.size() + lines.size()) {
    // The usual merge, many rows before one line: the lines go around the rows in the rows'
    // own room, so the merged template is never held twice.
    const auto at = lines.begin() + static_cast<std::ptrdiff_t>(FQueued.begin()->first);
    auto [headFrom, headTo] = move(lines.begin(), at);
    rows.insert(rows.begin(), headFrom, headTo);
    auto [tailFrom, tailTo] = move(at, lines.end());
    rows.insert(rows.end(), tailFrom, tailTo);
    lines = std::move(rows);
  } else {
    std::size_t total = lines.size();
    for (auto& [line, q] : FQueued) total += q.size();
    std::vector<std::string> merged;
    merged.reserve(total);
    auto next = FQueued.begin();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (next != FQueued.end() && next->first == i) {
        auto [from, to] = move(next->second.begin(), next->second.end());
        merged.insert(merged.end(), from, to);
        next = FQueued.erase(next);  // each target's rows go back as soon as they have moved
      }
      merged.push_back(std::move(lines[i]));
    }
    lines = std::move(merged);
  }
  FQueued.clear();
  FHasQueued = false;
  FStale = true;
}

}  // namespace qor
