#include "platform/StringList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

namespace {

// Position of c in text from pos on, or text.size(): memchr goes a word at a time, which makes
// splitting a large command file several times faster than a look at every character.
std::size_t Find(std::string_view text, char c, std::size_t pos) {
  const void* p = std::memchr(text.data() + pos, c, text.size() - pos);
  return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) : text.size();
}

// Line ends: every LF, and every CR that is not the start of a CR LF.
std::size_t CountLineEnds(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = Find(text, '\n', 0); i < text.size(); i = Find(text, '\n', i + 1)) ++n;
  for (std::size_t i = Find(text, '\r', 0); i < text.size(); i = Find(text, '\r', i + 1))
    n += i + 1 == text.size() || text[i + 1] != '\n';
  return n;
}

// The line that starts at start, and where the next one starts; lf is the first LF at or after
// start once known (it is looked for again only once passed, so a file of CR-ended lines stays
// linear).
std::string_view NextLine(std::string_view text, std::size_t& start, std::size_t& lf) {
  if (lf < start) lf = Find(text, '\n', start);
  const std::size_t cr = Find(text.substr(0, lf), '\r', start);
  std::string_view line;
  if (cr < lf) {  // a CR ends the line, alone or as the start of CR LF
    line = text.substr(start, cr - start);
    start = cr + (cr + 1 == lf ? 2 : 1);
  } else {
    line = text.substr(start, lf - start);
    start = lf + 1;
  }
  return line;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  out.reserve(CountLineEnds(text) + 1);  // one allocation for the list
  std::size_t start = 0, lf = Find(text, '\n', 0);
  while (start < text.size()) out.emplace_back(NextLine(text, start, lf));
  return out;
}

void TStringList::SetText(std::string_view text) {
  Lines = SplitLines(text);
}

namespace {

std::string ReadWholeFile(const std::string& path) {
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
  return data;
}

}  // namespace

void TStringList::LoadFromFile(const std::string& path) {
  SetText(ReadWholeFile(path));
}

TTextLines::TIterator TTextLines::begin() const {
  TIterator it;
  it.FText = FText;
  it.FNext = 0;
  it.FLf = Find(FText, '\n', 0);
  it.Advance();
  return it;
}

void TTextLines::TIterator::Advance() {
  if (FNext >= FText.size()) {
    FStart = std::string_view::npos;
    FLine = {};
    return;
  }
  FStart = FNext;
  FLine = NextLine(FText, FNext, FLf);
}

std::size_t TTextLines::Count() const {
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

void TTextLines::LoadFromFile(const std::string& path) {
  FText = ReadWholeFile(path);
}

namespace {

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

void TStringList::SaveToFile(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EInOutError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  // Lines are gathered into large writes: a merged template has hundreds of thousands.
  std::string buf;
  buf.reserve(std::size_t{64} * 1024);
  bool ok = true;
  for (const std::string& l : Lines) {
    if (buf.size() + l.size() + 2 > buf.capacity()) {
      ok = ok && WriteAll(fd, buf.data(), buf.size());
      buf.clear();
    }
    if (l.size() + 2 > buf.capacity()) {
      ok = ok && WriteAll(fd, l.data(), l.size()) && WriteAll(fd, "\r\n", 2);
      continue;
    }
    buf.append(l).append("\r\n");
  }
  ok = ok && WriteAll(fd, buf.data(), buf.size());
  if (::close(fd) != 0) ok = false;
  if (!ok) throw EInOutError("Cannot write file \"" + path + "\"");
}

}  // namespace qor
