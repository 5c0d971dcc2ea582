#include "smtp/SmtpSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/LineSocket.h"

namespace qor {

namespace {
constexpr std::size_t kFileBuffer = 1 << 16;
}

bool TSmtpSocketSink::Write(std::string_view line) {
  FSocket.PutDataInSendBuffer(line);
  FSocket.SendStr("\r\n");
  return true;
}

bool TSmtpFileSink::Open(const std::string& fileName) {
  Close();
  FFileName = fileName;
  FOpenError.clear();
  // Without blocking, and truncated only once known to be a regular file: a FIFO or a device put
  // at the path after the caller looked would otherwise hang the run or take the message.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    FOpenError = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    FOpenError = "not a regular file";
  } else if (::ftruncate(fd, 0) == 0) {
    FFile = ::fdopen(fd, "wb");
  }
  if (!FFile) {
    if (FOpenError.empty()) FOpenError = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::setvbuf(FFile, nullptr, _IOFBF, kFileBuffer);
  return true;
}

bool TSmtpFileSink::Write(std::string_view line) {
  if (!FFile) return true;  // closed after a failure: the rest goes nowhere
  return std::fwrite(line.data(), 1, line.size(), FFile) == line.size() &&
         std::fwrite("\r\n", 1, 2, FFile) == 2;
}

bool TSmtpFileSink::Close() {
  if (!FFile) return true;
  const bool ok = std::fclose(FFile) == 0;
  FFile = nullptr;
  return ok;
}

std::string_view DotStuff(std::string_view text, std::string& scratch) {
  // Base64 and most text hold no "." at all: one fast scan saves a copy of every line.
  if (text.find('.') == std::string_view::npos) return text;
  scratch.clear();
  std::size_t start = 0;
  for (;;) {
    if (start < text.size() && text[start] == '.') scratch += '.';
    std::size_t crlf = text.find("\r\n", start);
    if (crlf == std::string_view::npos) {
      scratch.append(text.substr(start));
      return scratch;
    }
    scratch.append(text.substr(start, crlf + 2 - start));
    start = crlf + 2;
  }
}

}  // namespace qor
