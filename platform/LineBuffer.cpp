#include "platform/LineBuffer.h"

#include <cstring>

namespace qor {

bool TLineBuffer::NextLine(std::string& line) {
  const char* base = FBuf.data() + FPos;
  std::size_t avail = FBuf.size() - FPos;
  // Resume the search where the last one stopped, so a line trickling in byte by byte costs
  // linear time, not quadratic.
  auto* lf = static_cast<const char*>(std::memchr(base + FScan, '\n', avail - FScan));
  if (!lf) {
    FScan = avail;
    return false;
  }
  std::size_t n = static_cast<std::size_t>(lf - base) + 1;
  line.assign(base, n);
  FPos += n;
  FScan = 0;
  if (FPos == FBuf.size()) {
    FBuf.clear();
    FPos = 0;
  } else if (FPos > 4096 && FPos * 2 > FBuf.size()) {
    FBuf.erase(0, FPos);
    FPos = 0;
  }
  return true;
}

std::string TLineBuffer::TakeAll() {
  std::string s = FBuf.substr(FPos);
  Clear();
  return s;
}

void TLineBuffer::Clear() {
  FBuf.clear();
  FPos = 0;
  FScan = 0;
}

}  // namespace qor
