#include "smtp/FileReadStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace qor {

TFileReadBuf::TFileReadBuf(const std::string& path, std::size_t bufSize)
    : FPath(path), FSize(bufSize) {
  FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) throw EInOutError(std::strerror(errno));
  struct stat st;
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(FFd);
    FFd = -1;
    throw EInOutError("not a regular file");
  }
  FOpenedSize = FLeft = static_cast<std::uint64_t>(st.st_size);
  // Few reads for a large file, and no more memory than a small one needs.
  if (FOpenedSize > 0 && FOpenedSize < FSize) FSize = static_cast<std::size_t>(FOpenedSize);
  FBuf.reset(new char[FSize]);
  setg(FBuf.get(), FBuf.get(), FBuf.get());
}

TFileReadBuf::~TFileReadBuf() {
  if (FFd >= 0) ::close(FFd);
}

TFileReadBuf::int_type TFileReadBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A size of 0 is what /proc and /sys files report whatever they hold: those are read to their
  // end.
  const bool sized = FOpenedSize > 0;
  if (sized && FLeft == 0) {
    // A file still being written goes out as it stood when it was opened; the owner is told.
    struct stat st;
    if (::fstat(FFd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > FOpenedSize)
      FGrew = true;
    return traits_type::eof();
  }
  ssize_t n;
  do {
    n = ::read(FFd, FBuf.get(),
               sized ? static_cast<std::size_t>(std::min<std::uint64_t>(FSize, FLeft)) : FSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EInOutError(std::strerror(errno));
  if (n == 0 && !sized) return traits_type::eof();
  if (n == 0)
    throw EInOutError("the file changed while it was sent: it holds fewer than the " +
                      std::to_string(FOpenedSize) + " bytes it had when it was opened");
  if (sized) FLeft -= static_cast<std::uint64_t>(n);
  setg(FBuf.get(), FBuf.get(), FBuf.get() + n);
  return traits_type::to_int_type(*gptr());
}

TFileReadBuf::pos_type TFileReadBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                             std::ios_base::openmode which) {
  if (off != 0 || FOpenedSize == 0 || !(which & std::ios_base::in) || dir == std::ios_base::beg)
    return pos_type(off_type(-1));
  if (dir == std::ios_base::end) {
    FLeft = 0;
    setg(FBuf.get(), FBuf.get(), FBuf.get());
    return pos_type(static_cast<off_type>(FOpenedSize));
  }
  return pos_type(static_cast<off_type>(FOpenedSize - FLeft) - (egptr() - gptr()));
}

}  // namespace qor
