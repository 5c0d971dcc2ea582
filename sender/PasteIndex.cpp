#include "sender/PasteIndex.h"

#include <algorithm>
#include <limits>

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

constexpr std::size_t kChunkBytes = std::size_t(256) << 10;

}  // namespace

void TPasteIndex::TQueuedRows::Add(std::string_view row) {
  if (Chunks.empty() || Chunks.back().capacity() - Chunks.back().size() < row.size()) {
    Chunks.emplace_back();
    Chunks.back().reserve(std::max(kChunkBytes, row.size()));
  }
  Chunks.back().append(row);
  Sizes.push_back(static_cast<std::uint32_t>(row.size()));
}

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
  bool literal = false;
  for (auto& r : rows)
    literal = literal || CouldBeMarker(r) || r.size() > std::numeric_limits<std::uint32_t>::max();
  if (!literal) {
    if (rows.empty()) return true;
    TQueuedRows& q = FQueued[it->second];
    for (auto& r : rows) q.Add(r);
    FHasQueued = true;
    return true;
  }
  // Rare: a value put a paste marker into a row (or a row too long to queue). Insert literally
  // and index afresh.
  Flush();
  if (FStale) Rebuild();
  std::size_t at = FFirstLine.at(marker);
  auto& v = FList->Lines;
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
           std::make_move_iterator(rows.end()));
  Rebuild();
  return true;
}

void TPasteIndex::Flush() {
  if (FList == nullptr || !FHasQueued) return;
  auto& lines = FList->Lines;
  std::size_t total = lines.size();
  for (auto& [line, q] : FQueued) total += q.Sizes.size();
  std::vector<std::string> merged;
  merged.reserve(total);
  auto next = FQueued.begin();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (next != FQueued.end() && next->first == i) {
      // Each chunk goes back as soon as its rows are strings: the rows are not held twice.
      TQueuedRows& q = next->second;
      std::size_t chunk = 0, at = 0;
      for (const std::uint32_t size : q.Sizes) {
        while (at + size > q.Chunks[chunk].size()) {
          std::string().swap(q.Chunks[chunk++]);
          at = 0;
        }
        merged.emplace_back(q.Chunks[chunk], at, size);
        at += size;
      }
      next = FQueued.erase(next);
    }
    merged.push_back(std::move(lines[i]));
  }
  lines = std::move(merged);
  FQueued.clear();
  FHasQueued = false;
  FStale = true;
}

}  // namespace qor
