#pragma once
// A read-only file stream whose read errors are not silent: where std::ifstream would report a
// failed read(2) as an early end of file, this one throws EInOutError, so a truncated
// attachment can never pass for a complete one.
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace qor {

class TFileReadBuf : public std::streambuf {
 public:
  // Throws EInOutError when the file cannot be opened (or is not a regular file).
  explicit TFileReadBuf(const std::string& path, std::size_t bufSize = 4096);
  ~TFileReadBuf() override;

 protected:
  int_type underflow() override;

 private:
  int FFd = -1;
  std::string FPath;
  std::unique_ptr<char[]> FBuf;
  std::size_t FSize;
};

class TFileReadStream : public std::istream {
 public:
  explicit TFileReadStream(const std::string& path) : std::istream(nullptr), FBuf(path) {
    rdbuf(&FBuf);
    // Errors of the buffer reach the reader instead of only setting badbit.
    exceptions(std::ios::badbit);
  }

 private:
  TFileReadBuf FBuf;
};

}  // namespace qor
