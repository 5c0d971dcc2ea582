#pragma once
// The SMTP request engine: one connection, one request at a time, event driven.
//
// Every request operation reads the properties, starts one request and returns at once. The end
// of the request is reported exactly once by OnRequestDone(Sender, RqType, ErrorCode), posted to
// this component, so it never runs inside the operation nor inside a socket notification; by
// then State() is smtpReady and the handler may start the next request. An operation that cannot
// start throws SmtpException with a fixed text and raises no OnRequestDone:
//   "SMTP component not ready"          a request is open (State not smtpReady/smtpInternalReady)
//   "SMTP component not connected"      a command request before Connect succeeded
//   "SMTP component already connected"  Connect while connected
//   "RcptName list is empty"            RcptTo without recipients
//
// Request-done codes:
//   0            success
//   1..999       the server's final reply code when it was not an expected one
//   426          a high-level request (Open, Mail), SendToFile or CalcMsgSize was aborted
//   500          a failure the client found itself (see LastResponse)
//   10004        the connection closed while a request other than Quit was open
//   10040        a reply line longer than kReplyLineLimit bytes; the connection is closed
//   10060        ReplyTimeout elapsed while waiting on the server (Quit ends with 0 instead)
//   10000..11999 other socket errors of a failed name lookup or TCP connect (10061 refused,
//                11001 host not found, ...)
//   20600        a final reply line that does not begin with a number
//
// Event order of Connect: a failed lookup raises OnSessionConnected(e), OnSessionClosed(e),
// then OnRequestDone(smtpConnect, e); a failed TCP connect OnSessionClosed(e) then
// OnRequestDone(smtpConnect, e); a 220 greeting OnSessionConnected(0) then
// OnRequestDone(smtpConnect, 0); any other greeting closes the connection: OnSessionClosed(0),
// OnRequestDone(smtpConnect, 10004). A close after a request has ended raises OnSessionClosed
// alone. Quit while connected ends when the server has closed the connection, with 0.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/LineSocket.h"
#include "platform/MsgWndControl.h"
#include "platform/StringList.h"
#include "smtp/SmtpAuthSession.h"
#include "smtp/SmtpAuthTypes.h"
#include "smtp/SmtpTypes.h"

namespace qor {

class TCustomSmtpClient : public TMsgWndControl {
 public:
  using TRequestDone =
      std::function<void(TComponent* sender, TSmtpRequest rqType, std::uint16_t errorCode)>;
  using TTextEvent = std::function<void(TComponent* sender, const std::string& msg)>;
  using TGetData =
      std::function<void(TComponent* sender, int lineNum, char* msgLine, int maxLen, bool& more)>;
  using THeaderLine = std::function<void(TComponent* sender, char* msg, int size)>;
  using TProcessHeader = std::function<void(TComponent* sender, TStringList& hdrLines)>;
  using TRcptToError = std::function<void(TComponent* sender, std::uint16_t errorCode,
                                          int rcptNameIdx, TSmtpRcptToErrorAction& action)>;
  using TSizeEvent = std::function<void(TComponent* sender, int size)>;
  using TSessionEvent = std::function<void(TComponent* sender, std::uint16_t errCode)>;

  // DATA lines pass through one buffer of this size: header lines hold at most 2047 characters,
  // body lines at most kDataMaxLen; the two spare bytes hold the dot-stuffing and the terminator.
  static constexpr int kDataBufSize = 2048;
  static constexpr int kDataMaxLen = 2046;
  // Longest reply line accepted, line end included (RFC 5321 4.5.3.1.5 allows 512).
  static constexpr std::size_t kReplyLineLimit = 8192;

  explicit TCustomSmtpClient(TComponent* owner = nullptr, std::string name = {});
  ~TCustomSmtpClient() override;

  // Properties, read when a request starts.
  std::string Host;
  std::string Port = "smtp";
  std::string LocalAddr = "0.0.0.0";
  std::string LocalAddr6 = "::";
  TSocketFamily SocketFamily = sfIPv4;
  TSocketErrs SocketErrs = sockErrTech;
  std::string SignOn;  // empty: the local host name
  std::string FromName;
  TStringList RcptName;
  std::string HdrTo;  // argument of VRFY
  TSmtpSendMode SendMode = smtpToSocket;
  TSmtpAuthType AuthType = smtpAuthNone;
  std::string Username;
  std::string Password;
  bool OwnHeaders = false;  // the body lines hold the whole message, headers included
  // Seconds a request may wait on the server (lookup, connect, greeting, a reply, a send
  // buffer to drain, the close after QUIT) before it ends with 10060; 0 waits for ever. Every
  // line received and every body line accepted by the socket restarts the wait. The default
  // follows the 5-minute minimum of RFC 5321 4.5.3.2.
  unsigned ReplyTimeout = 300;

  TSmtpState State() const { return FState; }
  const std::string& LastResponse() const { return FLastResponse; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  int StatusCode() const { return FStatusCode; }
  TSmtpRequest RequestType() const { return FRequestType; }
  bool Connected() const { return FConnected; }
  bool EsmtpSupported() const { return FEsmtpSupported; }
  // AUTH mechanisms listed by the last EHLO, upper-cased, without duplicates.
  const TStringList& AuthTypesSupported() const { return FAuthTypesSupported; }
  bool SizeSupported() const { return FSizeSupported; }
  std::int64_t MaxMessageSize() const { return FMaxMessageSize; }
  // The size CalcMsgSize found: the bytes DATA carries, CR LF included, without the transparency
  // dots and the final "." (what RFC 1870 asks MAIL FROM to announce).
  std::int64_t MessageSize() const { return FMessageSize; }

  TRequestDone OnRequestDone;
  TTextEvent OnCommand;   // every command line, before it is sent ("." ends DATA)
  TTextEvent OnResponse;  // every reply line, before it is processed
  TTextEvent OnDisplay;   // "> " + command or DATA line, "< " + reply
  TGetData OnGetData;     // each body line: write a NUL-terminated line, or clear More
  THeaderLine OnHeaderLine;
  TProcessHeader OnProcessHeader;
  TRcptToError OnRcptToError;    // a recipient other than the last was refused
  TSizeEvent OnMessageDataSent;  // a DATA line (Size bytes with CR LF) left the send buffer
  TSessionEvent OnSessionConnected;
  TSessionEvent OnSessionClosed;

  virtual void Connect();
  virtual void Helo();
  virtual void Ehlo();
  virtual void Vrfy();
  // AUTH with AuthType (smtpAuthAutoSelect: the best mechanism of the EHLO list, falling back on
  // 504). Needs a successful EHLO. Ends with 0, the refusing reply code, or 500 (LastResponse
  // says why). Credential lines reach OnCommand and OnDisplay masked.
  virtual void Auth();
  virtual void MailFrom();
  // One RCPT TO per RcptName entry; a refusal of any but the last asks OnRcptToError (default
  // abort: the request ends with the reply code); a refusal of the last ends it with its code.
  virtual void RcptTo();
  // Sends DATA, then the header lines and the body lines from the get-data hook, then ".".
  virtual void Data();
  virtual void Quit();
  virtual void Rset();
  // Drops the connection at once; an open request ends with 10004 (a high-level request with
  // 426, a file or size request with 426 after its output is closed). Never throws.
  virtual void Abort();

  // High-level requests, each reported by one OnRequestDone with 0 or the first failing step's
  // code; a lost connection is such a code (10004), an abort ends them with 426, a step that
  // cannot start with 500 ("500 Internal client error ..." in ErrorMessage).
  //   Open (smtpOpen): Connect, then HELO without AuthType, else EHLO and AUTH; a refused EHLO
  //     is followed by HELO instead and the request goes no further (no AUTH). The TLS client
  //     with smtpTlsExplicit puts STARTTLS and a second EHLO between EHLO and AUTH.
  //     Throws "SMTP component already connected" / "SMTP component not ready".
  //   Mail (smtpMail): MAIL FROM, RCPT TO, DATA. Throws "SMTP component not ready".
  virtual void Open();
  virtual void Mail();
  // Writes the message, as DATA would send it but without transparency dots, to fileName
  // (created or overwritten); request smtpToFile, ending with 0 ("200 Message sent to file") or
  // 500 when the file cannot be created or written (LastResponse says why). Needs SendMode
  // smtpToStream and State smtpReady; throws "SMTP component not ready", "SendToFile requires
  // SendMode smtpToStream", "File name not specified".
  virtual void SendToFile(const std::string& fileName);
  // Measures the message without sending it (request smtpCalcMsgSize; base64 attachments are
  // measured, not read): MessageSize(), LastResponse "200 MessageSize=<n>". OnDisplay shows no
  // line of it.
  virtual void CalcMsgSize();
  // "MAIL FROM:<address> SIZE=" + MessageSize(), expecting 250 (request smtpMailFromSIZE).
  virtual void MailFromSIZE();

  // Appends the items of the three address lists ("," or ";" outside double quotes) to RcptName.
  void AddRcptNames(const std::string& toList, const std::string& ccList,
                    const std::string& bccList);

 protected:
  using TStep = std::function<void()>;

  // The socket, created on first use by CreateSocket (the TLS client makes a TLS socket).
  virtual std::unique_ptr<TLineSocket> CreateSocket();
  TLineSocket& Socket();

  virtual void TriggerDisplay(const std::string& msg);
  virtual bool DisplayWanted() const { return static_cast<bool>(OnDisplay); }
  virtual void TriggerCommand(const std::string& msg);
  // Parses EHLO capabilities, then raises OnResponse.
  virtual void TriggerResponse(const std::string& msg);
  // Finishing with a code: ends the open request once; later calls do nothing.
  virtual void FinishRequest(int code);
  virtual void StateChanged(TSmtpState /*Old*/) {}
  virtual void TriggerGetData(int lineNum, char* msgLine, int maxLen, bool& more);
  virtual void TriggerHeaderLine(char* line, int size);
  virtual void TriggerMessageDataSent(int size);
  virtual void TriggerProcessHeader(TStringList& hdrLines);
  virtual void TriggerSessionConnected(std::uint16_t errCode);
  virtual void TriggerSessionClosed(std::uint16_t errCode);
  // Raises OnCommand and OnDisplay with Shown (the masked form of credential lines) and sends
  // Cmd + CR LF when the socket is connected.
  virtual void SendCommand(const std::string& cmd, const std::string& shown);
  virtual void HandleSessionConnected(std::uint16_t error);
  virtual void TriggerRequestDone(std::uint16_t errorCode);
  // The header-builder seam, run by Data before "DATA" is sent: fills HdrLines() (ending with an
  // empty line) unless OwnHeaders. This base leaves the list empty.
  virtual void BuildHeaderLines();
  // Output side of the line pump: line (without its transparency dots) goes to the output file
  // or is counted by the size calculation.
  void WriteToOutput(std::string_view line);
  // The end of the output: size calculation ends, the output file closes, SendToFile ends.
  void FinishOutput();
  // Closes the output file; false when the data still buffered could not be written.
  bool CloseOutput();
  // Closes the attachment being read (TSmtpCli); on Abort and a failed copy to the output.
  virtual void CloseAttachment() {}
  // The size calculation runs: a producer may add what it does not hand out.
  bool SizeCalculating() const { return FSizeCalc; }
  void AddToMessageSize(std::int64_t bytes) { FMessageSize += bytes; }
  // Body lines produced so far by the running DATA.
  int DataLineNumber() const { return FLineNum; }

  // The steps of the high-level requests, numbered as their bits in the step set.
  enum TSmtpStep : std::uint8_t {
    stepNone = 0,
    stepHelo = 1,
    stepConnect = 2,
    stepMailFrom = 3,
    stepRcptTo = 4,
    stepData = 5,
    stepVrfy = 6,
    stepQuit = 7,
    stepRset = 8,
    stepEhlo = 9,
    stepAuth = 10,
    stepStartTls = 11,
    stepCalcMsgSize = 12,
    stepMailFromSIZE = 13,
  };
  static constexpr std::uint16_t StepBit(TSmtpStep step) {
    return static_cast<std::uint16_t>(1u << step);
  }
  // Starts a high-level request running the steps of the set, in their fixed order.
  void StartHighLevel(TSmtpRequest rqType, std::uint16_t steps);
  // Runs after each step (code: how it ended) and starts the next, or ends the request.
  virtual void NextHighLevelStep(int code);
  // Starts the single request of one step; throws what that request throws.
  virtual void StartHighLevelStep(TSmtpStep step);

  void WndProc(TMessage& msg) override;
  void AbortComponent() override { Abort(); }

  // Request machinery for this class and its subclasses.
  // Throws "SMTP component not ready" / "SMTP component not connected".
  void CheckReady(bool needConnection = true) const;
  // The one routine that issues a command: checks, records the request type (unless a
  // high-level request runs), expects one of Ok (at most 16; empty: any code below 500),
  // installs Done as completion step (run with State smtpInternalReady after the final reply;
  // it must end the request or issue the next command) and sends.
  void ExecAsync(TSmtpRequest rqType, const std::string& cmd, std::initializer_list<int> ok,
                 TStep done = nullptr, const std::string* masked = nullptr);
  void SetState(TSmtpState newState);
  void SetErrorMessage(const std::string& msg) {
    if (FErrorMessage.empty()) FErrorMessage = msg;
  }
  TStringList& HdrLines();
  std::string SignOnName() const;
  // (Re)starts the wait of ReplyTimeout for what is described by What.
  void StartWait(std::string what);
  void StopWait();

  TSmtpState FState = smtpReady;
  TSmtpRequest FRequestType = smtpConnect;
  TSmtpRequest FCurrentStep = smtpConnect;
  bool FConnected = false;
  bool FEsmtpSupported = false;
  bool FRequestDone = true;
  int FRequestResult = 0;
  int FStatusCode = 0;
  std::array<int, 17> FOkResponses{};
  TStep FDoneStep;
  // High-level requests (Open, Mail) run their steps through this continuation.
  bool FHighLevelFlag = false;
  std::function<void(int code)> FDoneAsync;
  std::uint16_t FStepSet = 0;
  TSmtpStep FHighLevelStep = stepNone;
  int FHighLevelError = 0;
  int FItemIndex = 0;
  std::string FLastResponse;
  std::string FErrorMessage;
  TStringList FAuthTypesSupported;
  bool FSizeSupported = false;
  std::int64_t FMaxMessageSize = 0;

 private:
  void ApplyAuth(TSmtpAuthAction act);
  void OnSockLookupDone(std::uint16_t error);
  void OnSockDataAvailable(std::uint16_t error);
  void OnSockSessionClosed(std::uint16_t error);
  void HandleGreeting();
  void ReplyStep();
  void ReceiveError(int error);
  void HandleTimeout();
  void ParseEhloLine(const std::string& line);
  void RcptToNext();
  void DataNext();
  // Sends wire (dot-stuffed) and hands plain (as the message holds it) to the output.
  void SendDataLine(std::string_view wire, std::string_view plain);
  void DataLineSent();
  void RestoreAfterSizeCalc();
  void OutputFailed(const std::exception& e);

  TSmtpAuthSession FAuthSession;
  std::unique_ptr<TLineSocket> FSocket;
  std::unique_ptr<TStringList> FHdrLines;
  unsigned FMsgRequestDone = 0;
  unsigned FMsgDataNext = 0;
  std::string FWaitWhat;
  std::uint64_t FWaitDeadline = 0;
  bool FWaitTimerSet = false;
  // Line pump state.
  unsigned FDataRun = 0;  // tells a posted next-line message of an earlier DATA apart
  int FLineNum = 0;
  bool FMoreLines = false;
  int FLineLen = 0;
  char FDataBuf[kDataBufSize] = {};
  std::string FStuffed;
  // File output and size calculation.
  std::FILE* FOutput = nullptr;
  std::string FOutputName;
  bool FSizeCalc = false;
  std::int64_t FMessageSize = 0;
  TSmtpSendMode FSavedSendMode = smtpToSocket;
  TTextEvent FSavedOnDisplay;
};

// Parses the reply code at the start of Line: leading tab, LF, CR and blanks are skipped, one
// "+" or "-" sign is accepted; 0 when no digit follows. Continuation is set when a "-" follows
// the digits (a line of a multi-line reply that is not the last).
int ParseReplyCode(std::string_view line, bool& continuation);

// Copies Text to Out with one "." added in front of every line that begins with "." (RFC 5321
// 4.5.2), at its start and after each CR LF inside it.
void DotStuff(std::string_view text, std::string& out);

}  // namespace qor
