#include "smtp/MimeFile.h"

#include <streambuf>

#include "smtp/MimeEncode.h"
#include "smtp/MimeWrap.h"

namespace qor {

namespace {

using Traits = std::char_traits<char>;

// The stream buffer is read directly: it is much faster per byte than the istream calls, leaves
// the stream's state alone at the end of the data, and lets an exception of the buffer (a read
// error) reach the caller unchanged. A stream without a buffer reads as empty.
std::streambuf* Buffer(std::istream& stream) {
  return stream.rdbuf();
}

bool HasMore(std::streambuf* buf) {
  return buf && buf->sgetc() != Traits::eof();
}

}  // namespace

std::string EncodeFileBase64Chunk(std::istream& stream, bool& more) {
  std::string chunk;
  std::streambuf* buf = Buffer(stream);
  if (!buf) {
    more = false;
    return chunk;
  }
  char in[kBase64ChunkBytes];
  std::size_t got = 0;
  // sgetn may return less than asked before the end (pipes, pieces); keep reading until the
  // chunk is full or the data ends, so chunk boundaries never depend on how the data arrives.
  while (got < sizeof in) {
    std::streamsize n = buf->sgetn(in + got, static_cast<std::streamsize>(sizeof in - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  AppendBase64Lines(std::string_view(in, got), 57, chunk);
  more = got == sizeof in && HasMore(buf);
  return chunk;
}

std::int64_t Base64EncodedRestSize(std::istream& stream) {
  std::streambuf* buf = Buffer(stream);
  if (!buf) return 0;
  const auto here = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  const auto end =
      here != std::streampos(-1) ? buf->pubseekoff(0, std::ios_base::end, std::ios_base::in) : here;
  std::int64_t n = 0;
  if (end != std::streampos(-1)) {
    n = static_cast<std::int64_t>(end - here);
  } else {
    char in[kBase64ChunkBytes];
    for (std::streamsize got; (got = buf->sgetn(in, sizeof in)) > 0;) n += got;
  }
  // 76 characters per line, CR LF between lines (so also between the chunks).
  const std::int64_t chars = (n + 2) / 3 * 4, lines = (chars + 75) / 76;
  return lines ? chars + 2 * (lines - 1) : 0;
}

std::string EncodeFileQuotedPrintableLine(std::istream& stream, bool& more) {
  std::string line;
  std::streambuf* buf = Buffer(stream);
  if (!buf) {
    more = false;
    return line;
  }
  while (line.size() < 73) {
    const int c = buf->sbumpc();
    if (c == Traits::eof()) break;
    if (c >= 32 && c <= 126 && c != '.' && c != '=') {
      line += char(c);
    } else {
      line += '=';
      AppendHexByte(static_cast<unsigned char>(c), line);
    }
  }
  if (!line.empty()) line += '=';
  more = HasMore(buf);
  return line;
}

std::string ReadFileTextLine(std::istream& stream, bool& more) {
  std::string line;
  std::streambuf* buf = Buffer(stream);
  if (!buf) {
    more = false;
    return line;
  }
  for (;;) {
    const int c = buf->sgetc();
    if (c == Traits::eof()) break;
    if (c == '\r') {
      buf->sbumpc();
    } else if (c == '\n') {
      buf->sbumpc();
      break;
    } else {
      if (line.size() >= static_cast<std::size_t>(kBodyUnwrappedMaxCol))
        break;  // left in the stream for the next line
      line += char(c);
      buf->sbumpc();
    }
  }
  more = HasMore(buf);
  return line;
}

}  // namespace qor
