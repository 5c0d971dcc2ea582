#pragma once
// Encoders that stream an open file: each call reads only what one output piece needs.
//
// The stream is opened by the caller in binary mode (an std::ifstream with a 4096-byte buffer,
// or any std::istream) and is never closed here. more tells whether the stream holds further
// data: it is false once the next read would find the end, so a caller closes the file after the
// piece that emptied it and never sends a spurious empty piece. The helpers read the stream's
// buffer directly and leave its state flags alone; an exception the buffer throws (a read error)
// passes through to the caller. A stream without a buffer reads as empty.
#include <cstdint>
#include <istream>
#include <string>

namespace qor {

// Bytes of input that make one full base64 chunk: 26 lines of 76 characters.
inline constexpr std::size_t kBase64ChunkBytes = 1482;

// The next chunk of up to 26 base64 lines of 76 characters (1482 input bytes), the lines
// separated by CR LF, without a trailing CR LF; the caller sends it as one line. An empty
// stream gives an empty chunk.
std::string EncodeFileBase64Chunk(std::istream& stream, bool& more);

// The bytes that EncodeFileBase64Chunk would give for the rest of the stream, the CR LF between
// pieces included and the CR LF after the last piece excluded, found by seeking rather than
// reading (a stream that cannot seek is read and counted). Leaves the stream at its end.
std::int64_t Base64EncodedRestSize(std::istream& stream);

// The next quoted-printable line of at most 76 characters. Bytes 32 to 126 other than "." and
// "=" are copied, every other byte is written as "=XX"; every non-empty line, the last included,
// ends with a soft break "=". The end of the stream gives an empty line.
std::string EncodeFileQuotedPrintableLine(std::istream& stream, bool& more);

// The next text line: CR bytes are dropped and LF ends the line (not included). A line stops
// after 998 bytes (the longest line RFC 5322 allows); the next byte then starts the next line.
std::string ReadFileTextLine(std::istream& stream, bool& more);

}  // namespace qor
