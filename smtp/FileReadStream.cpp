#include "smtp/FileReadStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace qor {

TFileReadBuf::TFileReadBuf(const std::string& path, std::size_t bufSize)
    : FPath(path), FBuf(new char[bufSize]), FSize(bufSize) {
  FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) throw EInOutError(std::strerror(errno));
  struct stat st;
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(FFd);
    FFd = -1;
    throw EInOutError("not a regular file");
  }
  setg(FBuf.get(), FBuf.get(), FBuf.get());
}

TFileReadBuf::~TFileReadBuf() {
  if (FFd >= 0) ::close(FFd);
}

TFileReadBuf::int_type TFileReadBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t n;
  do {
    n = ::read(FFd, FBuf.get(), FSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EInOutError(std::strerror(errno));
  if (n == 0) return traits_type::eof();
  setg(FBuf.get(), FBuf.get(), FBuf.get() + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace qor
