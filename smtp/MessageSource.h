#pragma once
// A message that exists apart from the session that sends it: its envelope and a source that
// hands out its lines, header and body, as DATA, a file or the size counter take them. A source
// can be read again from its first line, so one message can be measured, written and sent.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct TMailEnvelope {
  std::string Sender;                   // MAIL FROM, without brackets
  std::vector<std::string> Recipients;  // RCPT TO, one each
};

class TMessageSource {
 public:
  enum class TNext : std::uint8_t { Line, End, Failed };
  virtual ~TMessageSource() = default;
  // Starts again at the first line.
  virtual void Rewind() = 0;
  // The next line without its line end, valid until the next call; Failed when it cannot be
  // read (Error() says why).
  virtual TNext NextLine(std::string_view& line) = 0;
  virtual const std::string& Error() const = 0;
};

// A whole message kept in a file (an "/EML" file, a queue entry): its lines as they stand, ended
// by CR LF, LF or CR. The file is read in large pieces; a line may be of any length.
class TStoredMessage final : public TMessageSource {
 public:
  explicit TStoredMessage(std::string path);
  ~TStoredMessage() override;
  TStoredMessage(const TStoredMessage&) = delete;
  TStoredMessage& operator=(const TStoredMessage&) = delete;
  void Rewind() override;
  TNext NextLine(std::string_view& line) override;
  const std::string& Error() const override { return FError; }
  const std::string& Path() const { return FPath; }

 private:
  bool Fill();

  std::string FPath;
  int FFd = -1;
  std::string FBuf;
  std::size_t FPos = 0;
  bool FEof = false;
  bool FSkipLf = false;  // the last piece ended in CR: a LF that starts the next one goes with it
  std::string FLine;
  std::string FError;
};

}  // namespace qor
