#include "platform/StringList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/Exception.h"
#include "platform/Strings.h"

namespace qor {

void TStringList::Insert(std::size_t index, std::string line) {
  if (index > Lines.size()) index = Lines.size();
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

void TStringList::Delete(std::size_t index) {
  if (index < Lines.size()) Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(index));
}

int TStringList::IndexOf(std::string_view s) const {
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (SameText(Lines[i], s)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Text() const {
  std::size_t n = 0;
  for (auto& l : Lines) n += l.size() + 2;
  std::string r;
  r.reserve(n);
  for (auto& l : Lines) r.append(l).append("\r\n");
  return r;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  // One allocation for the list: a line end is at most one entry.
  std::size_t ends = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    ends += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  out.reserve(ends);
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.emplace_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

void TStringList::SetText(std::string_view text) {
  Lines = SplitLines(text);
}

void TStringList::LoadFromFile(const std::string& path) {
  std::string data;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EInOutError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    // Read in one piece of the file's size rather than grown by doubling: a large command file
    // then costs its own size once.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      data.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[64 * 1024];
    for (;;) {
      const std::size_t room = data.capacity() - data.size();
      ssize_t n;
      if (room >= sizeof chunk) {
        const std::size_t used = data.size();
        data.resize(data.capacity());
        n = ::read(fd, data.data() + used, room);
        data.resize(used + (n > 0 ? static_cast<std::size_t>(n) : 0));
      } else {
        n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) data.append(chunk, static_cast<std::size_t>(n));
      }
      if (n == 0) break;
      if (n < 0 && errno != EINTR) {
        ::close(fd);
        throw EInOutError("Cannot read file \"" + path + "\"");
      }
    }
    ::close(fd);
  }
  SetText(data);
}

void TStringList::SaveToFile(const std::string& path) const {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw EInOutError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  for (auto& l : Lines) f.write(l.data(), static_cast<std::streamsize>(l.size())).write("\r\n", 2);
  f.flush();
  if (!f) throw EInOutError("Cannot write file \"" + path + "\"");
}

}  // namespace qor
