#pragma once
// The send window: owner of every piece of a qorSendM run. Its creation handler performs the
// whole start-up; afterwards the SMTP client's events drive the run on the same thread, and the
// process ends when the window closes.
#include <cstdio>
#include <memory>
#include <string>

#include "common/MailSettings.h"
#include "platform/Controls.h"
#include "platform/SignalCatcher.h"
#include "platform/StringList.h"
#include "sender/CommandReader.h"
#include "sender/MessageFields.h"
#include "sender/RunOutcome.h"
#include "sender/SendProgress.h"
#include "sender/StatusEcho.h"
#include "sender/Tokenizer.h"
#include "smtp/HtmlSmtpCli.h"
#include "translate/VorIdioma.h"

namespace qor {

constexpr const char* kQorVersion = "4.00";

class TfrmSendEMail : public TForm {
 public:
  explicit TfrmSendEMail(TComponent* owner);
  ~TfrmSendEMail() override;

  // Components, created in this order.
  TGroupBox grpDebug;
  TMemo DisplayMemo;
  // Under the log, outside the group: how far the message data is during DATA.
  TProgressBar ProgressBar;
  // Shared by both clients; declared first so that it outlives them. Built only when a
  // handshake needs it.
  TSslContext SslContext1;
  TSslHtmlSmtpCli smtpClient;
  TSslHtmlSmtpCli smtpLog;
  // Translates the application's forms at start-up and the few translated messages.
  TVorIdioma Lang;

  // Run switches and paths.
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

  // Run result.
  bool Failed = false;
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

  // Process log.
  std::string LogPath;
  bool LogOpen = false;
  bool LogFileFailed = false;  // the log file could not be opened or a line not written
  // "/STAT" without a display: the process log on standard error.
  TStatusEcho Echo;
  // How far the message data is during DATA.
  TSendProgress Progress;

  // Start-up.
  void FormCreate();
  // SIGTERM, SIGINT or SIGHUP during the run: logged, the connection dropped without the final
  // "." (the server keeps no half message), "End with errors.", the log file closed; then the
  // process ends by the same signal. No error report is tried.
  void Interrupted(int Signal);
  // A start-up safe point: a signal held since the program started interrupts the run here.
  void InterruptIfSignalled();
  void ParseCommandLine();
  void RunSequence();

  // Send driver.
  void StartSend();
  // Lists the files of the template's local IMG sources in smtpClient's EmailImages (numbered
  // from the list's current size) and points each rewritten tag at "cid:IMAGE<n>".
  void EmbedImages();
  // "/EML": writes the message exactly as DATA would carry it to EmlPath; nothing is sent and the
  // run ends early, as with "/SAVE".
  void WriteEml();
  void smtpClientCommand(TComponent* sender, const std::string& msg);
  void smtpClientResponse(TComponent* sender, const std::string& msg);
  void smtpClientProcessHeader(TComponent* sender, TStringList& hdrLines);
  void smtpClientRequestDone(TComponent* sender, TSmtpRequest rqType, std::uint16_t errorCode);
  void EndSent();
  void EndFailed();
  // A line of message data left: the progress moves.
  void smtpClientMessageDataSent(TComponent* sender, int size);
  int EhloCount = 0;

  // Error-report e-mail.
  void MailErrorReport();
  void smtpLogRequestDone(TComponent* sender, TSmtpRequest rqType, std::uint16_t errorCode);
  bool ReportFinished = true;

  // The translated form of one of the program's own messages (the language file's [Messages]).
  std::string TranslateMessage(const std::string& text) const {
    return Lang.TranslateMessage(text);
  }

  // Process log and log file.
  void LogMessage(const std::string& text);
  void OpenLogFile();
  void CloseLogFile();
  void ReportProblem(const std::string& text);
  // "[dd/mmm/yy HH:NN:SS] " + text.
  static std::string FormatLogLine(const std::string& text);

 private:
  // The failed end of a dialogue: error lines, report, abort, window closed.
  void FailRun();
  // Starts the request that follows RqType in the client's sequence (authenticated or not);
  // true when RqType was QUIT, the end of the dialogue.
  bool NextRequest(TSslHtmlSmtpCli& client, TSmtpRequest rqType);
  // MAIL FROM, announcing the message size to a server that lists SIZE.
  void StartMailFrom(TSslHtmlSmtpCli& client);
  // Points Client at the run's server with its credentials, TLS mode, sender and the given
  // recipients; the message and the error report differ only in what they carry.
  void PrepareClient(TSslHtmlSmtpCli& client, const std::string& to, const std::string& cc,
                     const std::string& bcc, const std::string& subject, unsigned replyTimeout);
  // What + ", Step: " + the request ordinal + " Error: " + the code.
  static std::string StepError(const std::string& what, TSmtpRequest rqType,
                               std::uint16_t errorCode);
  // Per-message server settings of the command file replace the configuration's.
  void ApplyMessageSettings();
  // False (and the run failed) when TLS is on with a mode that does not exist.
  bool CheckTlsSetting();
  // False (and the run failed) when a proxy is asked for that does not exist or has no server.
  bool CheckProxySetting();
  // ProxyPort, or the usual port of the proxy kind when it is empty.
  std::string ProxyPortSetting() const;
  // Releases what the start-up created for reading the command file.
  void ReleaseRunLists();
  // The early end: "End with errors.", log file closed, window closed.
  void EndEarly();
  // An error that escaped the start-up: named in the process log (and on standard error, since a
  // hidden window shows nobody), then the run ends early.
  void StartupError(const std::exception& e);
  // Shows Progress where the run is watched (window or terminal).
  void ShowProgress();

  // A line for standard error when no window shows the process log.
  void TellTerminal(const std::string& text);
  // Logs a reply line of smtpClient, at most kReplyLinesLogged continuation lines per reply.
  void LogReplyLine(const std::string& Msg);
  void FlushSkippedReplyLines();
  static constexpr int kReplyLinesLogged = 20;
  int FReplyLinesLogged = 0;
  int FReplyLinesSkipped = 0;

  std::unique_ptr<TSignalCatcher> FSignals;
  std::FILE* FLogFile = nullptr;
};

}  // namespace qor
