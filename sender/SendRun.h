#pragma once
// One qorSendM run without a window: switches, settings, the command file's message, its
// delivery and the outcome. The window that owns it shows its log, progress and boxes through
// TRunView; the event loop it is handed drives it once the start-up has returned.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/MailSettings.h"
#include "platform/Application.h"
#include "platform/SignalCatcher.h"
#include "platform/StringList.h"
#include "sender/CommandReader.h"
#include "sender/MessageFields.h"
#include "sender/ProcessLog.h"
#include "sender/RunOutcome.h"
#include "sender/RunQueue.h"
#include "sender/SendProgress.h"
#include "sender/ServerOverrides.h"
#include "sender/Tokenizer.h"
#include "sender/Warning.h"
#include "smtp/HtmlSmtpCli.h"
#include "translate/VorIdioma.h"

namespace qor {

constexpr const char* kQorVersion = "4.00";

// What a run shows; each may be left unset.
struct TRunView {
  std::function<void(const TSendProgress& progress)> Progress;
  std::function<void(const std::string& text)> Box;  // a modal message box
  std::function<void()> Close;                       // the run is over
};

class TSendRun {
 public:
  // owner: the component that owns the run's components (their names stay the window's).
  TSendRun(TComponent* owner, TApplication& app);
  ~TSendRun();
  TSendRun(const TSendRun&) = delete;
  TSendRun& operator=(const TSendRun&) = delete;

  // Shared by both clients; declared first so that it outlives them. Built only when a
  // handshake needs it.
  TSslContext SslContext1;
  TSslHtmlSmtpCli smtpClient;
  TSslHtmlSmtpCli smtpLog;
  // Translates the application's forms at start-up and the few translated messages.
  TVorIdioma Lang;
  TRunView View;
  TProcessLog Log;

  // Run switches and paths. The defaults are set here only: a run parses its command line once,
  // and the parser sets just what the command line gives.
  std::string ProgramDir;
  std::string ConfigPath;
  bool DeleteCommandFile = true;
  bool ShowErrors = true;
  bool ShowStatus = false;
  std::string LogFileArg;
  bool SendErrorReport = false;
  std::string ErrorReportAddress;
  std::string SavePath;
  std::string EmlPath;  // "/EML": the message is written to this file instead of being sent
  std::string CommandFilePath;
  bool ExitCodeWanted = false;  // "/EXITCODE": the exit status tells the outcome
  bool Strict = false;          // "/STRICT": any warning ends the run before anything is sent
  bool QueueOnly = false;       // "/QUEUE": the message is kept for a flush, nothing is sent
  // What the switches warn about, logged once the log file is open.
  std::vector<TWarning> SwitchWarnings;
  // A switch that makes the run unusable ("/EML" or "/SAVE" without a file name); its Text is
  // empty when there is none.
  TWarning UsageError;

  // Run result.
  bool Failed = false;
  bool Finished = false;  // the run's work is done without the SMTP dialogue ("/EML" written)
  std::string ErrorText;
  std::string StepErrorText;
  std::string LastReplyText;
  std::string FirstErrorReply;
  // What the exit status tells with "/EXITCODE"; the first failure of a run is the one told.
  TRunOutcome Outcome = roSent;
  void SetOutcome(TRunOutcome o) {
    if (Outcome == roSent) Outcome = o;
  }
  // The process's exit status: 0 unless "/EXITCODE" was given.
  int ExitStatus() const;

  MailSettings Settings;

  // The message as the command file describes it, and the reader that fills it.
  TMessageFields Fields;
  TTokenState Tokens;
  TCommandReader Reader{Fields, Tokens};

  // How far the message data is during DATA.
  TSendProgress Progress;

  // The whole start-up; afterwards the client's events continue the run.
  void Start();
  // SIGTERM, SIGINT or SIGHUP during the run: logged, the connection dropped without the final
  // "." (the server keeps no half message), "End with errors.", the log file closed; then the
  // process ends by the same signal. No error report is tried.
  void Interrupted(int signal);
  // A start-up safe point: a signal held since the program started interrupts the run here.
  void InterruptIfSignalled();
  void ParseCommandLine();
  void RunSequence();

  // Send driver.
  void StartSend();
  // Lists the template's local IMG sources in smtpClient's EmailImages.
  void EmbedImages();
  // "/EML": writes the message exactly as DATA would carry it to EmlPath; nothing is sent and the
  // run ends early, as with "/SAVE".
  void WriteEml();
  // Whether a dry run's output file can be written (logs why not, outcome set).
  bool OutputUsable(const std::string& path);
  void smtpClientCommand(TComponent* sender, const std::string& msg);
  void smtpClientResponse(TComponent* sender, const std::string& msg);
  void smtpClientProcessHeader(TComponent* sender, TStringList& hdrLines);
  void smtpClientRequestDone(TComponent* sender, TSmtpRequest rqType, std::uint16_t errorCode);
  void EndSent();
  void EndFailed();
  // A line of message data left: the progress moves.
  void smtpClientMessageDataSent(TComponent* sender, int size);
  int EhloCount = 0;

  // The error-report e-mail: a second delivery, through smtpLog's blocking requests, that
  // returns when its dialogue has ended.
  void MailErrorReport();

  // The translated form of one of the program's own messages (the language file's [Messages]).
  std::string TranslateMessage(const std::string& text) const {
    return Lang.TranslateMessage(text);
  }

  // Process log and log file.
  void LogMessage(const std::string& text) { Log.LogMessage(text); }
  // Resolves the log file's path from LogFileArg and opens it.
  void OpenLogFile();
  void CloseLogFile() { Log.CloseLogFile(); }
  void ReportProblem(const std::string& text);
  // One warning: translated, logged as one line, counted.
  void Warn(const TWarning& warning);
  // The warnings of this run so far.
  int WarningCount = 0;
  // With "/STRICT" and at least one warning: the refusal logged, the run failed (status 65).
  bool StrictRefuses();

 private:
  // What starting the request after a successful one did.
  enum class TNext { Started, Ended, Nothing };
  // Starts the request that follows rqType in the client's sequence (authenticated or not);
  // Ended when rqType was QUIT, the end of the dialogue.
  TNext NextRequest(TSslHtmlSmtpCli& client, TSmtpRequest rqType);
  // MAIL FROM, announcing the message size to a server that lists SIZE.
  void StartMailFrom(TSslHtmlSmtpCli& client);
  // Recipients of a header line: its text (for the log and VRFY) and its mailboxes.
  struct TRecipients {
    std::string Text;
    std::vector<TParsedAddress> List;
  };
  // Points client at the run's server with its credentials, TLS mode, sender and the given
  // recipients; the message and the error report differ only in what they carry.
  void PrepareClient(TSslHtmlSmtpCli& client, const TRecipients& to, const TRecipients& cc,
                     const std::vector<TParsedAddress>& bcc, const std::string& subject,
                     unsigned replyTimeout);
  // The report's dialogue, request by request; throws when a request cannot start.
  void DeliverReport();
  // What + ", Step: " + the request ordinal + " Error: " + the code.
  static std::string StepError(const std::string& what, TSmtpRequest rqType,
                               std::uint16_t errorCode);
  // The failed end of a dialogue: error lines, report, abort, run over.
  void FailRun();
  // Per-message server settings of the command file replace the configuration's.
  // The command file's server settings; false (outcome set) when they are refused. Changes gets
  // a line for each setting the command file changed.
  bool ApplyMessageSettings(std::vector<std::string>& changes);
  TServerOverrides MessageOverrides() const;
  // False (and the run failed) when TLS is on with a mode that does not exist.
  bool CheckTlsSetting();
  // The SMTP login's password from PasswordCommand, when a login is asked for and the command
  // is set (a proxy password stays the configuration's). False (and the run failed, outcome
  // roNoPermission) when the command failed; the log names the failure, never the output.
  bool FetchPassword();
  // False (and the run failed) when a proxy is asked for that does not exist or has no server.
  bool CheckProxySetting();
  // ProxyPort, or the usual port of the proxy kind when it is empty.
  std::string ProxyPortSetting() const;
  // False (and the run ended early) when the "/LOGEMAIL" address could carry commands.
  bool ReportAddressUsable();
  // A switch that takes a value and has none (or a switch in its place): a warning, or for "/EML"
  // and "/SAVE" the usage error.
  void CheckSwitchValue(int i, std::string_view name);
  // The usage error logged and told, then the early end (status 64).
  void EndForUsage();
  // "parameter N: " for a parameter's line, else empty.
  std::string FormatPlace(const TWarning& w) const;
  // The command file deleted, when "/NODEL" does not keep it.
  void DeleteCommandFileNow();
  // Releases what the start-up created for reading the command file.
  void ReleaseRunLists();
  // The early end: "End with errors.", log file closed, run over.
  void EndEarly();
  // The end of a run whose work needed no dialogue: log file closed, run over.
  void EndDone();
  // The run is over: the window closes.
  void Close();
  // An error that escaped the start-up: named in the process log (and on standard error, since a
  // hidden window shows nobody), then the run ends early.
  void StartupError(const std::exception& e);
  // Shows Progress where the run is watched (window or terminal).
  void ShowProgress();
  void Box(const std::string& text);

  // Logs a reply line of smtpClient, at most kReplyLinesLogged continuation lines per reply.
  void LogReplyLine(const std::string& msg);
  void FlushSkippedReplyLines();
  static constexpr int kReplyLinesLogged = 20;
  int FReplyLinesLogged = 0;
  // The final "." has gone out / the server has accepted the message: between the two, an end
  // without a reply leaves the message possibly delivered (RFC 1047).
  bool FFinalDotSent = false;
  bool FDataAccepted = false;
  void LogOutcomeUnknown();
  // The queue: the message is kept before the connection and removed once delivered; a run
  // that does not deliver leaves it with its failure's state (FQueueLine tells where).
  std::unique_ptr<TRunQueue> FQueue;
  std::unique_ptr<TStoredMessage> FQueuedMessage;
  std::string FQueueLine;
  bool KeepInQueue();
  void KeepUndelivered();
  // What the run's summary line tells (SyslogSummary, SummaryLog), written once as it closes.
  std::string FDataReply;
  std::int64_t FMessageBytes = 0;
  std::string FKeptState;
  std::string FKeptId;
  bool FSummaryWritten = false;
  void WriteRunSummary();
  // Delivery status notifications: asked for by DSN or the settings, and sent when offered.
  bool DsnWanted() const;
  void RequestDsn(TSslHtmlSmtpCli& client);
  // Addresses beyond ASCII: SMTPUTF8 when the server offers it; throws when it does not.
  bool WideAddresses() const;
  void RequestSmtpUtf8(TSslHtmlSmtpCli& client);
  // The request that failed, for the line that says it in plain words.
  TSmtpRequest FFailedStep = smtpConnect;
  int FFailedCode = 0;
  int FReplyLinesSkipped = 0;

  std::map<std::string, std::string> FWarningTexts;  // translated warning wordings
  TApplication& FApp;
  std::unique_ptr<TSignalCatcher> FSignals;
};

}  // namespace qor
