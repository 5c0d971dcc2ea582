#pragma once
// Splits received bytes into lines ending in LF (CR LF lines keep their CR). Shared by every
// line socket, so a real connection and an in-memory stream cut lines alike.
#include <cstddef>
#include <string>

namespace qor {

class TLineBuffer {
 public:
  explicit TLineBuffer(std::size_t limit) : FLimit(limit) {}

  void Append(const char* data, std::size_t len) { FBuf.append(data, len); }
  // Takes the next complete line, line end included; false when none is complete.
  bool NextLine(std::string& line);
  // Takes whatever is buffered (line mode off, or the rest when the stream ends).
  std::string TakeAll();
  // True when the unfinished line has grown past the limit: the peer is not sending lines.
  bool Overflow() const { return FBuf.size() - FPos > FLimit; }
  void Clear();
  std::size_t Pending() const { return FBuf.size() - FPos; }

 private:
  std::size_t FLimit;
  std::string FBuf;
  std::size_t FPos = 0;   // start of the first unread byte
  std::size_t FScan = 0;  // bytes from FPos already known to hold no LF
};

}  // namespace qor
