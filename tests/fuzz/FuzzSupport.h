#pragma once
// Helpers shared by the fuzz targets.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A file in memory whose contents each run replaces; Path() opens it like any file.
class TMemFile {
 public:
  TMemFile() : FFd(::memfd_create("fuzz", 0)) {}
  ~TMemFile() { ::close(FFd); }
  TMemFile(const TMemFile&) = delete;
  TMemFile& operator=(const TMemFile&) = delete;

  void Set(std::string_view text) {
    if (::ftruncate(FFd, 0) != 0) return;
    ::lseek(FFd, 0, SEEK_SET);
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(FFd, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(FFd); }

 private:
  int FFd;
};

// Splits the input at the first line that is exactly "%%": the part before and the part after.
inline void SplitInput(std::string_view in, std::string_view& first, std::string_view& second) {
  std::size_t at = in.find("\n%%\n");
  if (at == std::string_view::npos) {
    first = in;
    second = {};
    return;
  }
  first = in.substr(0, at + 1);
  second = in.substr(at + 4);
}

}  // namespace qor::fuzz
