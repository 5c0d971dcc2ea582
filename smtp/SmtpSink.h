#pragma once
// Where the lines of a message go: the server, a file, or only a count. One source of lines
// (the header list, then the composer's body lines) feeds DATA, SendToFile and CalcMsgSize;
// only the sinks differ.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qor {

class TLineSocket;

class TSmtpSink {
 public:
  virtual ~TSmtpSink() = default;
  // Writes one line and its CR LF; false when it could not be written (errno says why).
  virtual bool Write(std::string_view line) = 0;
  // Ends the output; false when what was still buffered could not be written.
  virtual bool Close() { return true; }
};

// The server's end: lines go to the socket's send buffer, dot-stuffed by the caller.
class TSmtpSocketSink final : public TSmtpSink {
 public:
  explicit TSmtpSocketSink(TLineSocket& socket) : FSocket(socket) {}
  bool Write(std::string_view line) override;

 private:
  TLineSocket& FSocket;
};

// A file, created or overwritten, written in large pieces.
class TSmtpFileSink final : public TSmtpSink {
 public:
  ~TSmtpFileSink() override { Close(); }
  // False when the file cannot be created or is not a regular file (OpenError says why).
  bool Open(const std::string& fileName);
  const std::string& OpenError() const { return FOpenError; }
  bool Write(std::string_view line) override;
  bool Close() override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::FILE* FFile = nullptr;
  std::string FFileName;
  std::string FOpenError;
};

// Counts the bytes the lines would take, CR LF included.
class TSmtpCountSink final : public TSmtpSink {
 public:
  bool Write(std::string_view line) override {
    Size += static_cast<std::int64_t>(line.size()) + 2;
    return true;
  }
  std::int64_t Size = 0;
};

// Text with one "." added in front of every line that begins with "." (RFC 5321 4.5.2), at its
// start and after each CR LF inside it. Text without any "." is returned as it is; otherwise the
// result is built in scratch.
std::string_view DotStuff(std::string_view text, std::string& scratch);

}  // namespace qor
