// DATA: the header build seam and the line pump, which produces and sends one line at a time
// and produces the next only when the socket has taken the previous one.
#include <cstring>

#include "smtp/CustomSmtpClient.h"

namespace qor {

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

TStringList& TCustomSmtpClient::HdrLines() {
  if (!FHdrLines) FHdrLines = std::make_unique<TStringList>();
  return *FHdrLines;
}

void TCustomSmtpClient::BuildHeaderLines() {
  HdrLines().Clear();
}

void TCustomSmtpClient::Data() {
  // Checked before the build so that a refused call leaves the header list of a running DATA
  // alone.
  CheckDataReady();
  if (SendMode != smtpToStream) FSizeCalc = false;
  ++FDataRun;
  FLineNum = 0;
  FMoreLines = true;
  FHdrIndex = OwnHeaders ? 0 : -1;
  if (FStep != stepOutput) {
    FOutputError = 0;
    BeginRequest(smtpData, SendMode == smtpToStream ? stepOutput : stepData);
  }
  BuildHeaderLines();
  if (SendMode == smtpToStream) {
    DataNext();
    return;
  }
  SendStep(stepData, "DATA");
}

void TCustomSmtpClient::DataReply() {
  const int result = Expect({354});
  if (result) {
    FinishRequest(result);  // DATA refused: nothing of the message is sent
    return;
  }
  SetStep(stepBody);
  DataNext();
}

void TCustomSmtpClient::DataNext() {
  TLineSocket& s = Socket();
  if (SendMode != smtpToStream && !FConnected) {
    s.OnDataSent = nullptr;  // the session-closed handling ends the request
    return;
  }
  TStringList& hdr = HdrLines();
  if (FHdrIndex < static_cast<int>(hdr.Count())) ++FHdrIndex;
  if (FHdrIndex < static_cast<int>(hdr.Count())) {
    const std::string& h = hdr[FHdrIndex];
    std::size_t n = std::min<std::size_t>(h.size(), kDataBufSize - 1);
    std::memcpy(FDataBuf, h.data(), n);
    FDataBuf[n] = 0;
    TriggerHeaderLine(FDataBuf, kDataBufSize);
    FDataBuf[kDataBufSize - 1] = 0;
    SendDataLine(FDataBuf, FDataBuf);  // header lines are never dot-stuffed
    return;
  }
  if (FMoreLines) {
    ++FLineNum;
    FDataBuf[0] = 0;
    try {
      TriggerGetData(FLineNum, FDataBuf, kDataMaxLen, FMoreLines);
    } catch (...) {
      FMoreLines = false;  // a producer that fails ends the body; the message is still closed
    }
    if (FStep == stepIdle) {  // the producer ended the request (an attachment that failed)
      s.OnDataSent = nullptr;
      return;
    }
  }
  if (SendMode != smtpToStream && !FConnected) {
    s.OnDataSent = nullptr;
    return;
  }
  if (FMoreLines) {
    FDataBuf[kDataBufSize - 1] = 0;  // a hook that overran its length still gets a terminator
    const std::string_view plain(FDataBuf, std::strlen(FDataBuf));
    SendDataLine(DotStuff(plain, FStuffed), plain);
    return;
  }
  s.OnDataSent = nullptr;
  // The end of a size calculation restores the send mode it replaced.
  const TSmtpSendMode mode = SendMode;
  if (mode != smtpToSocket) FinishOutput();
  if (mode == smtpToStream) {
    FinishRequest(FOutputError);  // a DATA to the output alone; the others have ended already
    return;
  }
  if (FStep == stepIdle) return;  // the copy could not be written
  SendStep(stepDataEnd, ".");
}

void TCustomSmtpClient::SendDataLine(std::string_view wire, std::string_view plain) {
  if (DisplayWanted()) TriggerDisplay("> " + std::string(wire));
  FLineLen = static_cast<int>(wire.size()) + 2;  // with its CR LF
  if (SendMode != smtpToSocket) {
    WriteToOutput(plain);
    if (FStep == stepIdle) return;  // the output failed and ended the request
  }
  if (SendMode == smtpToStream) {
    // The next line is produced from the loop, so that the loop runs between two lines.
    PostMessage(FMsgDataNext, FDataRun);
    return;
  }
  TLineSocket& s = Socket();
  s.OnDataSent = [this](TLineSocket*, std::uint16_t) { CallGuarded([this] { DataLineSent(); }); };
  s.PutDataInSendBuffer(wire);
  s.SendStr("\r\n");
  StartWait("the server to take the message data");
}

void TCustomSmtpClient::FailBody(const std::string& response) {
  if (SendMode == smtpToStream) {
    NoteFailure(response);
    FOutputError = kSmtpErrClientFailure;
    FinishOutput();
    return;
  }
  FailRequest(kSmtpErrClientFailure, response);
  DropConnection();
}

void TCustomSmtpClient::DataLineSent() {
  // A counted line was not sent anywhere.
  if (!FSizeCalc) TriggerMessageDataSent(FLineLen);
  DataNext();
}

}  // namespace qor
