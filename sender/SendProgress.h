#pragma once
// How far the message data is during DATA: bytes that have left against the size of the whole
// message, estimated before DATA from the texts and the file sizes.
#include <cstdint>
#include <string>

namespace qor {

class TSslHtmlSmtpCli;

class TSendProgress {
 public:
  // A new message of about Total bytes starts.
  void Start(std::uint64_t Total);
  // Bytes left the send buffer; true when Percent changed.
  bool Add(std::uint64_t Bytes);
  // The message is complete: 100 %, inactive.
  void Finish();
  bool Active() const { return FActive; }
  // 0 to 100; the estimate may be short, so it stays at 99 until the message is complete.
  int Percent() const { return FPercent; }
  std::uint64_t Sent() const { return FSent; }
  std::uint64_t Total() const { return FTotal; }
  // "Sending message: 45% (23.1 of 51.2 MiB)".
  std::string Text() const;

 private:
  std::uint64_t FSent = 0;
  std::uint64_t FTotal = 0;
  int FPercent = 0;
  bool FActive = false;
};

// The size of the message Client is about to send: its texts, and its images and attachments
// as base64 (lines of 76 characters) from their file sizes. Files that cannot be sized count 0.
std::uint64_t EstimateMessageSize(const TSslHtmlSmtpCli& Client);

}  // namespace qor
