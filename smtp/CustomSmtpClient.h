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
//   20600        a final reply line that does not begin with a number, or a reply of more
//                than kMaxReplyLines lines (the connection is dropped)
//
// Event order of Connect: a failed lookup raises OnSessionConnected(e), OnSessionClosed(e),
// then OnRequestDone(smtpConnect, e); a failed TCP connect OnSessionClosed(e) then
// OnRequestDone(smtpConnect, e); a 220 greeting OnSessionConnected(0) then
// OnRequestDone(smtpConnect, 0); any other greeting closes the connection: OnSessionClosed(0),
// OnRequestDone(smtpConnect, 10004). A close after a request has ended raises OnSessionClosed
// alone. Quit while connected ends when the server has closed the connection, with 0.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/LineSocket.h"
#include "platform/MsgWndControl.h"
#include "platform/StringList.h"
#include "smtp/MessageSource.h"
#include "smtp/SmtpAuthSession.h"
#include "smtp/SmtpAuthTypes.h"
#include "smtp/SmtpCapabilities.h"
#include "smtp/SmtpReply.h"
#include "smtp/SmtpSink.h"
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
  // Most lines one reply may have; the longest real replies (EHLO) have a few dozen.
  static constexpr int kMaxReplyLines = 1000;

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
  // A message composed elsewhere (a stored one): when set, DATA, SendToFile and CalcMsgSize take
  // every line of it, header included, from here instead of the header builder and the get-data
  // hook, read again from its first line each time. Not owned.
  TMessageSource* MessageSource = nullptr;
  // ESMTP parameters added to every MAIL FROM and RCPT TO ("RET=HDRS ENVID=x", "NOTIFY=FAILURE");
  // empty: none. The caller checks that the server offers them.
  std::string MailParameters;
  std::string RcptParameters;
  // Proxy for Connect: SOCKS 4, 4A, 5 or an HTTP CONNECT tunnel at ProxyServer:ProxyPort. A
  // refusal ends Connect with its number (20000..20017 SOCKS, 21000..21599 HTTP) and
  // LastResponse "500 Connect error - " + what the proxy answered. TLS runs inside the tunnel
  // and checks the certificate against Host. ReplyTimeout bounds the proxy handshake too.
  TSmtpProxyType ProxyType = smtpNoProxy;
  std::string ProxyServer;
  std::string ProxyPort;
  std::string ProxyUserCode;
  std::string ProxyPassword;
  THttpTunnelAuthType ProxyHttpAuthType = httpAuthDetect;
  // Seconds a request may wait on the server (lookup, connect, greeting, a reply, a send
  // buffer to drain, the close after QUIT) before it ends with 10060; 0 waits for ever. The
  // wait runs from the command (or the connection) to the reply's final line, however many
  // continuation lines come before it; every body line accepted by the socket starts it again.
  // The default follows the 5-minute minimum of RFC 5321 4.5.3.2.
  unsigned ReplyTimeout = 300;

  TSmtpState State() const { return FState; }
  const std::string& LastResponse() const { return FLastResponse; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  int StatusCode() const { return FStatusCode; }
  TSmtpRequest RequestType() const { return FRequestType; }
  bool Connected() const { return FConnected; }
  // What the last EHLO announced (Connect forgets whether it was accepted).
  const TSmtpCapabilities& Capabilities() const { return FCaps; }
  bool EsmtpSupported() const { return FCaps.Esmtp; }
  // AUTH mechanisms listed by the last EHLO, upper-cased, without duplicates.
  const TStringList& AuthTypesSupported() const { return FCaps.Auth; }
  bool SizeSupported() const { return FCaps.Size; }
  std::int64_t MaxMessageSize() const { return FCaps.MaxSize; }
  // The last reply read to its final line.
  const TSmtpReply& LastReply() const { return FReply; }
  // The size CalcMsgSize found: the bytes DATA carries, CR LF included, without the transparency
  // dots and the final "." (what RFC 1870 asks MAIL FROM to announce).
  std::int64_t MessageSize() const { return FMessageSize; }
  // The last DATA sent its final "." to the server: if it then failed without a reply, the
  // server may have the message (RFC 1047).
  bool DataEndSent() const { return FDataEndSent; }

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
  // MAIL FROM, RCPT TO and Mail refuse an address holding CR, LF or NUL before anything is sent
  // (500, "500 Address holds CR, LF or NUL: nothing sent (#500)"); no command is ever written
  // with one ("500 Command holds CR, LF or NUL: not sent (#500)").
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
  // cannot start with 500 ("500 Internal client error ..." in ErrorMessage). A step that fails
  // while a QUIT step is pending is followed by that QUIT.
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
  // STARTTLS: only a TLS client can; this one throws "Step not supported by this client".
  virtual void StartTls();

  // Appends the items of the three address lists ("," or ";" outside double quotes) to RcptName.
  void AddRcptNames(const std::string& toList, const std::string& ccList,
                    const std::string& bccList);

 protected:
  // Where the dialogue stands: one value, changed only by SetStep (which also sets State() from
  // the step's row). Every final reply is handled as the row of the step it answers says;
  // stepIdle means no request is open.
  enum TStep : std::uint8_t {
    stepIdle,       // no request open
    stepLookup,     // Connect: the name lookup
    stepConnect,    // Connect: TCP connect (and an implicit TLS handshake)
    stepGreeting,   // Connect: waiting for the 220 greeting
    stepConnected,  // Connect: greeting accepted, the request ends
    stepHelo,
    stepEhlo,
    stepVrfy,
    stepAuth,  // one reply per AUTH exchange, answered by the auth session
    stepMailFrom,
    stepRcptTo,   // one reply per recipient
    stepData,     // waiting for the 354 to DATA
    stepBody,     // header and body lines leave one at a time
    stepDataEnd,  // waiting for the reply to "."
    stepQuit,
    stepQuitClose,  // QUIT answered: the server closes the connection
    stepRset,
    stepStartTls,      // waiting for the 220 to STARTTLS
    stepTlsHandshake,  // the handshake after STARTTLS's 220
    stepOutput,        // SendToFile or CalcMsgSize: the message goes to a file or is counted
    stepMailFromSize,  // MAIL FROM with the SIZE parameter
    stepCount
  };
  // One row per step: the state it shows, its command word (what SendStep puts in front of the
  // argument), the reply codes that let it go on, what its time limit waits for, how a request
  // that begins with it is started, and the handler of its final reply (none: the request ends
  // with the reply's result). A high-level request is a list of steps that start requests.
  struct TStepRow {
    TSmtpState State;
    const char* Command;
    std::uint16_t Accepted[2];
    const char* Wait;
    void (TCustomSmtpClient::*Start)();
    void (TCustomSmtpClient::*Reply)();
  };
  static const TStepRow kSteps[stepCount];

  // Starts a high-level request that runs the requests of Plan in order.
  void StartHighLevel(TSmtpRequest rqType, std::vector<TStep> plan);

  // The socket, created on first use by CreateSocket (the TLS client makes a TLS socket).
  virtual std::unique_ptr<TLineSocket> CreateSocket();
  TLineSocket& Socket();

  virtual void TriggerDisplay(const std::string& msg);
  virtual bool DisplayWanted() const { return static_cast<bool>(OnDisplay); }
  virtual void TriggerCommand(const std::string& msg);
  virtual void TriggerResponse(const std::string& msg);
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
  // The connection has been asked for and its answer is on the way: work that the session will
  // need can be done now instead of after the reply.
  virtual void ConnectStarted() {}
  virtual void TriggerRequestDone(std::uint16_t errorCode);
  // The final reply to STARTTLS (step stepStartTls). This engine knows no TLS: it ends the
  // request with the reply's result.
  virtual void StartTlsReply();
  // The header-builder seam, run by Data before "DATA" is sent: fills HdrLines() (ending with an
  // empty line) unless OwnHeaders. This base leaves the list empty.
  virtual void BuildHeaderLines();
  // Closes the attachment being read (TSmtpCli); on Abort and a failed copy to the output.
  virtual void CloseAttachment() {}
  // The size calculation runs: a producer may count what it does not hand out.
  bool SizeCalculating() const { return FSizeCalc; }
  void AddToMessageSize(std::int64_t bytes) { FCount.Size += bytes; }
  // Body lines produced so far by the running DATA.
  int DataLineNumber() const { return FLineNum; }
  // The code the last request ended with (what OnRequestDone reports, or is about to).
  int RequestResult() const { return FRequestResult; }
  // Closes the output file; false when the data still buffered could not be written.
  bool CloseOutput();

  void WndProc(TMessage& msg) override;
  void AbortComponent() override { Abort(); }

  // Request machinery for this class and its subclasses.
  // Throws "SMTP component not ready" / "SMTP component not connected".
  void CheckReady(bool needConnection = true) const;
  // The check of Data: a DATA to the server needs the connection, one to the output does not,
  // and one that SendToFile or CalcMsgSize runs has been checked by them.
  void CheckDataReady() const;
  // Opens request RqType at Step (the caller has checked that none is open).
  void BeginRequest(TSmtpRequest rqType, TStep step);
  // The one routine that issues a command: moves to Step, starts the reply wait named by its row
  // and sends the row's command word followed by Arg (shown with *Masked instead when given).
  // A command holding CR, LF or NUL is never written: the request fails with 500.
  void SendStep(TStep step, const std::string& arg, const std::string* masked = nullptr);
  // The result of the final reply just read: 0 when its code is one the step's row accepts,
  // else the code (and ErrorMessage takes the reply if it holds nothing yet).
  int Expect();
  // Ends the open request with Code once; later calls do nothing until the next request.
  void FinishRequest(int code);
  // Ends the open request after a failure the client found itself: LastResponse := Response,
  // StatusCode := 500, ErrorMessage := Response unless it holds an earlier error. QUIT has done
  // its work once sent: then only the reason is recorded, and the close ends it with 0.
  void FailRequest(int code, const std::string& response);
  // The body's producer failed (an attachment that cannot be read): the request ends with 500
  // and Response. To the server the connection is dropped, since without the final "." it keeps
  // nothing of the message; to the output the output ends.
  void FailBody(const std::string& response);
  // Replaces StatusCode and ErrorMessage once a request has ended (a blocking form's timeout).
  void SetOutcome(int statusCode, const std::string& errorMessage) {
    FStatusCode = statusCode;
    FErrorMessage = errorMessage;
  }
  void SetStep(TStep step);
  TStep Step() const { return FStep; }
  TStringList& HdrLines();
  std::string SignOnName() const;
  // (Re)starts the wait of ReplyTimeout for what is described by What.
  void StartWait(std::string what);
  void StopWait();

  TSmtpRequest FRequestType = smtpConnect;
  bool FConnected = false;
  TSmtpCapabilities FCaps;

 private:
  void SetupProxy(TLineSocket& socket);
  // Records a failure the client found itself without ending the request (FailRequest's first
  // half, for failures that end the request through the close that follows).
  void NoteFailure(const std::string& response);
  void SetErrorMessage(const std::string& msg);
  // Drops the connection at once; the close ends an open request (10004, or 0 for QUIT).
  void DropConnection();
  void OnSockLookupDone(std::uint16_t error);
  void OnSockDataAvailable(std::uint16_t error);
  void OnSockSessionClosed(std::uint16_t error);
  void ReceiveError(int error);
  void HandleTimeout();
  // Counts a continuation line; past kMaxReplyLines the request fails and the connection drops.
  void CountReplyLine();
  // The reply dispatch and the handlers the rows name.
  void HandleReply();
  void GreetingReply();
  void EhloReply();
  void AuthReply();
  void RcptToReply();
  void DataReply();
  void QuitReply();
  void QuitCloseReply();
  void ApplyAuth(const TSmtpAuthAction& act);
  // Fails the request just begun (500, nothing sent) when FromName (Sender) or an entry of
  // RcptName (Recipients) holds CR, LF or NUL; true then.
  bool RefuseBadAddresses(bool sender, bool recipients);
  // Sends the RCPT TO of recipient FRcptIndex.
  void SendRcptTo();
  // After the reply to a recipient other than the last: the next one, or the end.
  void RcptToNext(int result);
  // The line pump: the source hands out the next line (the header list, then the body hook),
  // each goes to the sinks, and the next is produced once the server's sink has taken it.
  enum class TLineResult : std::uint8_t { Line, End, Stopped };
  TLineResult NextMessageLine(std::string_view& line, bool& stuff);
  TLineResult NextSourceLine(std::string_view& line, bool& stuff);
  void DataNext();
  void SendDataLine(std::string_view plain, bool stuff);
  void DataLineSent();
  void EndOfMessage();
  bool Quitting() const { return FStep == stepQuit || FStep == stepQuitClose; }
  // The step runner: runs after each step of a high-level request (Code: how it ended) and
  // starts the next, or ends the request.
  void NextHighLevelStep(int code);
  void EndHighLevel(int code);
  // The end of the output: the size calculation ends, the output file closes, SendToFile ends.
  void FinishOutput();
  void OutputFailed(const std::exception& e);
  // Runs Data for SendToFile or CalcMsgSize; a Data that throws leaves no request open.
  void RunOutputData();

  TStep FStep = stepIdle;
  TSmtpState FState = smtpReady;
  int FStatusCode = 0;
  std::string FLastResponse;
  std::string FErrorMessage;
  TSmtpReply FReply;      // the reply being read, or the last one read
  int FAuthExpected = 0;  // the reply code that lets the current AUTH exchange go on
  int FRcptIndex = 0;     // the recipient whose RCPT TO was sent last
  int FHdrIndex = 0;      // the header line sent last (-1: none yet)
  TSmtpAuthSession FAuthSession;
  std::unique_ptr<TLineSocket> FSocket;
  std::unique_ptr<TStringList> FHdrLines;
  unsigned FMsgRequestDone = 0;
  unsigned FMsgDataNext = 0;
  unsigned FMsgStepDone = 0;
  int FRequestResult = 0;
  // High-level request: its steps, the one running, the first error, whether one runs, whether
  // the runner is starting a step (its requests may start then), and a count that tells the
  // step-done messages of an earlier high-level request apart.
  std::vector<TStep> FPlan;
  std::size_t FPlanPos = 0;
  TStep FHighLevelStep = stepIdle;
  int FHighLevelError = 0;
  bool FHighLevel = false;
  bool FStartingStep = false;
  unsigned FHighLevelRun = 0;
  // The sinks of the running DATA: the server's (or none) and a copy (a file or the count).
  std::unique_ptr<TSmtpSocketSink> FServerSink;
  TSmtpSink* FServer = nullptr;
  TSmtpSink* FCopy = nullptr;
  TSmtpFileSink FFile;
  TSmtpCountSink FCount;
  int FOutputError = 0;
  bool FSizeCalc = false;
  std::int64_t FMessageSize = 0;
  unsigned FDataRun = 0;  // tells a posted next-line message of an earlier DATA apart
  bool FDataEndSent = false;
  std::string FWaitWhat;
  std::uint64_t FWaitDeadline = 0;
  bool FWaitTimerSet = false;
  // Line pump state.
  int FLineNum = 0;
  bool FMoreLines = false;
  int FLineLen = 0;
  char FDataBuf[kDataBufSize] = {};
  std::string FStuffed;
};

}  // namespace qor
