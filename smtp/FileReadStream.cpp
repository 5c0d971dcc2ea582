#include "smtp/FileReadStream.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace qor {

namespace {

// The kernel's pseudo file systems: their "regular" files are views of the process or the
// machine (environment, memory, settings), never an attachment.
bool OnKernelFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC: return true;
    default: return false;
  }
}

}  // namespace

TFileReadBuf::TFileReadBuf(const std::string& path, std::size_t bufSize)
    : FPath(path), FSize(bufSize) {
  // Without blocking: a FIFO put where the file was would wait for a writer for ever. What was
  // opened is checked, not the name, so a file swapped after a check cannot slip through.
  FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (FFd < 0) throw EInOutError(std::strerror(errno));
  struct stat st;
  const char* refusal = nullptr;
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode))
    refusal = "not a regular file";
  else if (OnKernelFileSystem(FFd))
    refusal = "a file of the kernel (/proc, /sys), not a regular file";
  if (refusal || ::fcntl(FFd, F_SETFL, 0) != 0) {
    const int err = errno;
    ::close(FFd);
    FFd = -1;
    throw EInOutError(refusal ? refusal : std::strerror(err));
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
  // A size of 0: an empty file, or one whose file system reports no sizes; read to its end.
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
