#pragma once
// A read-only file stream for attachments and images. Where std::ifstream would report a failed
// read(2) as an early end of file, this one throws EInOutError, so a truncated attachment can
// never pass for a complete one. It reads exactly the bytes the file held when it was opened:
// a file that shrinks while it is read throws EInOutError when the bytes run out early, and a
// file that grows ends at the opened size (Grew() then tells). Only regular files open: never a
// FIFO, a device or a file of /proc or /sys; the open never blocks.
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace qor {

class TFileReadBuf : public std::streambuf {
 public:
  // Throws EInOutError when the file cannot be opened (or is not a regular file). A file smaller
  // than bufSize gets a buffer of its own size.
  explicit TFileReadBuf(const std::string& path, std::size_t bufSize = 64 * 1024);
  ~TFileReadBuf() override;

  const std::string& Path() const { return FPath; }
  std::uint64_t OpenedSize() const { return FOpenedSize; }
  // True once the end was reached while the file held more than OpenedSize bytes.
  bool Grew() const { return FGrew; }

 protected:
  int_type underflow() override;
  // Tells the position (cur) and moves to the end (end) of a file of known size, so the size of
  // what is left can be found without reading it; anything else cannot seek.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;

 private:
  int FFd = -1;
  std::string FPath;
  std::unique_ptr<char[]> FBuf;
  std::size_t FSize;
  std::uint64_t FOpenedSize = 0;
  std::uint64_t FLeft = 0;  // bytes of the opened size not read yet
  bool FGrew = false;
};

class TFileReadStream : public std::istream {
 public:
  explicit TFileReadStream(const std::string& path) : std::istream(nullptr), FBuf(path) {
    rdbuf(&FBuf);
    // Errors of the buffer reach the reader instead of only setting badbit.
    exceptions(std::ios::badbit);
  }

  const TFileReadBuf& File() const { return FBuf; }

 private:
  TFileReadBuf FBuf;
};

}  // namespace qor
