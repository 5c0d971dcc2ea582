/*
 * Reads a stored message from its file and hands it out line by line. NextLine searches the buffer
 * for a line end and calls Fill for another piece when it finds none; Fill opens the file on first
 * use. Rewind closes the file and clears the reading state, an error included, so the next call
 * starts at the first line.
 */
#include "smtp/MessageSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qor {

namespace {

constexpr std::size_t kPiece = 1 << 16;

}  // namespace

TStoredMessage::TStoredMessage(std::string path) : FPath(std::move(path)) {}

TStoredMessage::~TStoredMessage() {
  if (FFd >= 0) ::close(FFd);
}

void TStoredMessage::Rewind() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FBuf.clear();
  FPos = 0;
  FEof = false;
  FSkipLf = false;
  FError.clear();
}

bool TStoredMessage::Fill() {
  if (FFd < 0) {
    FFd = ::open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) {
      FError = "Cannot open \"" + FPath + "\": " + std::strerror(errno);
      return false;
    }
  }
  // Drops the bytes already handed out but keeps the start of an unfinished line, to which the new
  // piece is appended.
  FBuf.erase(0, FPos);
  FPos = 0;
  const std::size_t had = FBuf.size();
  FBuf.resize(had + kPiece);
  ssize_t n;
  do {
    n = ::read(FFd, FBuf.data() + had, kPiece);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    FBuf.resize(had);
    FError = "Cannot read \"" + FPath + "\": " + std::strerror(errno);
    return false;
  }
  FBuf.resize(had + static_cast<std::size_t>(n));
  FEof = n == 0;
  return true;
}

TMessageSource::TNext TStoredMessage::NextLine(std::string_view& line) {
  if (!FError.empty()) return TNext::Failed;
  for (;;) {
    if (FSkipLf && FPos < FBuf.size()) {
      if (FBuf[FPos] == '\n') ++FPos;
      FSkipLf = false;
    }
    const std::size_t end = FBuf.find_first_of("\r\n", FPos);
    if (end != std::string::npos) {
      FLine.assign(FBuf, FPos, end - FPos);
      FPos = end + 1;
      if (FBuf[end] == '\r') {
        if (FPos < FBuf.size()) {
          if (FBuf[FPos] == '\n') ++FPos;
        } else {
          // With pieces "a\r" and "\nb" the flag drops the LF, which would otherwise yield an
          // empty line between "a" and "b".
          FSkipLf = true;
        }
      }
      line = FLine;
      return TNext::Line;
    }
    if (FEof) {
      if (FPos >= FBuf.size()) return TNext::End;
      FLine.assign(FBuf, FPos);  // a last line without its line end
      FPos = FBuf.size();
      line = FLine;
      return TNext::Line;
    }
    if (!Fill()) return TNext::Failed;
  }
}

}  // namespace qor
