#pragma once
// Fast pasting of template rows before paste-marker lines.
//
// Pasting inserts rows just before the first line whose comparison text (trimmed, upper-cased,
// spaces removed; only lines holding "<!--?" have one) equals the marker text. Done literally,
// each paste scans the list and shifts every later line, which is quadratic in the rows of a
// mail merge. The index instead remembers the first line of each comparison text and queues
// rows per target line; Flush() moves them into the list in one pass.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/StringList.h"

namespace qor {

// Comparison text of a template line: trimmed, upper-cased, every " " removed.
std::string PasteComparisonText(const std::string& line);

class TPasteIndex {
 public:
  // Starts indexing lines, with nothing queued. The list must not change behind the index's
  // back until Flush() or Detach().
  void Attach(TStringList& lines);
  // Forgets the list and drops queued rows (used when the list itself is replaced).
  void Detach();
  bool IsAttachedTo(const TStringList& lines) const { return FList == &lines; }

  // Inserts rows (in order) just before the first line whose comparison text equals marker,
  // after rows pasted there before. False, and nothing inserted, when no line matches.
  // Constant work per row, except when a row could itself be a paste marker: then the list is
  // flushed and re-indexed so later pastes see that row where a literal insertion put it.
  bool Paste(const std::string& marker, std::vector<std::string>&& rows);

  // Moves every queued row into the list, keeping the list attached.
  void Flush();

 private:
  void Rebuild();

  TStringList* FList = nullptr;
  std::unordered_map<std::string, std::size_t> FFirstLine;  // comparison text -> first line
  // Rows waiting before one line, their text back to back in large chunks: while a merge's
  // command file is read, a string per row would cost an allocation and 32 bytes more each.
  struct TQueuedRows {
    std::vector<std::string> Chunks;
    std::vector<std::uint32_t> Sizes;  // of the rows, in order
    void Add(std::string_view row);
  };
  // Rows waiting before line i, for the lines that have any.
  std::map<std::size_t, TQueuedRows> FQueued;
  std::size_t FIndexedCount = 0;  // lines of the list when it was indexed
  bool FHasQueued = false;
  bool FStale = false;  // positions changed by a flush; re-indexed at the next paste
};

}  // namespace qor
