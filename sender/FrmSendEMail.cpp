#include "sender/FrmSendEMail.h"

#include <unistd.h>

#include <cstdio>

#include "common/PasswordScrambler.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/ModuleLoader.h"
#include "platform/Strings.h"

namespace qor {

TfrmSendEMail::TfrmSendEMail(TComponent* owner)
    : TForm(owner, "frmSendEMail"),
      grpDebug(this, "grpDebug"),
      DisplayMemo(this, "DisplayMemo"),
      ProgressBar(this, "ProgressBar"),
      smtpClient(this, "smtpClient"),
      smtpLog(this, "smtpLog"),
      Lang(this, "Lang") {
  Lang.LanguageFile = "ENGLISH.LNG";
  Caption = "Send Email";
  Width = 343;
  Position = poScreenCenter;
  grpDebug.Caption = "Process log";
  grpDebug.Left = 16, grpDebug.Top = 8, grpDebug.Width = 301, grpDebug.Height = 249;
  DisplayMemo.Left = 8, DisplayMemo.Top = 16, DisplayMemo.Width = 281, DisplayMemo.Height = 217;
  DisplayMemo.Parent = &grpDebug;
  DisplayMemo.ReadOnly = true;
  DisplayMemo.Color = clInfoBk;
  // The window grows by the bar's height; nothing else moves.
  ProgressBar.Left = 16, ProgressBar.Top = 263, ProgressBar.Width = 301, ProgressBar.Height = 16;
  Height = 307 + ProgressBar.Height;
  // The two clients' fixed settings.
  for (TSslHtmlSmtpCli* c : {&smtpClient, &smtpLog}) {
    c->ShareMode = smtpShareDenyWrite;
    c->LocalAddr = "0.0.0.0";
    c->LocalAddr6 = "::";
    c->HdrPriority = smtpPriorityNone;
    c->SetCharSet("iso-8859-1");
    c->SetWrapMsgMaxLineLen(76);
    c->SendMode = smtpToSocket;
    c->Allow8bitChars = true;
    c->WrapMessageText = false;
    c->OwnHeaders = false;
    c->SocketFamily = sfIPv4;
    c->Timeout = 15;
    c->SetHtmlCharSet("windows-1252");
    c->HtmlConvertToCharset = false;
    c->SetSslContext(&SslContext1);
  }
  smtpClient.ConvertToCharset = true;
  smtpClient.DefaultEncoding = smtpEnc8bit;
  smtpClient.FoldHeaders = true;
  smtpLog.ConvertToCharset = false;
  smtpLog.DefaultEncoding = smtpEnc7bit;
  smtpLog.FoldHeaders = false;
  smtpLog.ConfirmReceipt = false;
  smtpClient.OnCommand = [this](TComponent* s, const std::string& m) { smtpClientCommand(s, m); };
  smtpClient.OnResponse = [this](TComponent* s, const std::string& m) { smtpClientResponse(s, m); };
  smtpClient.OnProcessHeader = [this](TComponent* s, TStringList& h) {
    smtpClientProcessHeader(s, h);
  };
  smtpClient.OnRequestDone = [this](TComponent* s, TSmtpRequest rq, std::uint16_t e) {
    smtpClientRequestDone(s, rq, e);
  };
  smtpClient.OnMessageDataSent = [this](TComponent* s, int n) { smtpClientMessageDataSent(s, n); };
  smtpClient.OnWarning = [this](TComponent*, const std::string& m) { LogMessage(m); };
  smtpLog.OnRequestDone = [this](TComponent* s, TSmtpRequest rq, std::uint16_t e) {
    smtpLogRequestDone(s, rq, e);
  };
  Reader.ReportProblem = [this](const std::string& t) { ReportProblem(t); };
  Reader.LogMessage = [this](const std::string& t) { LogMessage(t); };
}

TfrmSendEMail::~TfrmSendEMail() {
  SetModuleLog(nullptr);
  CloseLogFile();
}

void TfrmSendEMail::FormCreate() {
  FSignals = std::make_unique<TSignalCatcher>([this](int s) { Interrupted(s); });
  ProgramDir = qor::ProgramDir();
  ParseCommandLine();
  Failed = false;
  ErrorText.clear();
  StepErrorText.clear();
  LastReplyText.clear();
  FirstErrorReply.clear();
  Application().ShowMainForm = ShowStatus;
  // A terminal is a display too: without a window the process log goes to standard error.
  if (ShowStatus && !DisplayAvailable()) Echo.Enable(stderr);
  RunSequence();
  if (Application().Terminated()) return;
  InterruptIfSignalled();
  FSignals->Release();
}

void TfrmSendEMail::InterruptIfSignalled() {
  if (const int s = FSignals ? FSignals->TakeHeld() : 0) Interrupted(s);
}

void TfrmSendEMail::ParseCommandLine() {
  DeleteCommandFile = true;
  ShowErrors = true;
  ShowStatus = false;
  SendErrorReport = false;
  LogFileArg.clear();
  ErrorReportAddress.clear();
  SavePath.clear();
  EmlPath.clear();
  ExitCodeWanted = false;
  ConfigPath = JoinPath(ProgramDir, kDefaultConfigName);
  const int n = ParamCount();
  // A switch's value is examined as a switch in its turn, so the scan never skips a parameter.
  for (int i = 1; i <= n; ++i) {
    const std::string p = UpperCase(ParamStr(i));
    const std::string value = ParamStr(i + 1);
    if (p == "/NODEL") {
      DeleteCommandFile = false;
    } else if (p == "/NOERROR" || p == "/NOERRORS" || p == "/NOERRORES") {
      ShowErrors = false;
    } else if (p == "/LOG") {
      LogFileArg = value;
    } else if (p == "/STAT") {
      ShowStatus = true;
    } else if (p == "/LOGEMAIL") {
      SendErrorReport = true;
      ErrorReportAddress = value;
    } else if (p == "/CFG") {
      ConfigPath = value;
    } else if (p == "/SAVE") {
      SavePath = value;
    } else if (p == "/EML") {
      EmlPath = value;
    } else if (p == "/EXITCODE") {
      ExitCodeWanted = true;
    }
  }
  ConfigPath = ResolveConfigPath(ConfigPath);
}

void TfrmSendEMail::RunSequence() {
  Fields.Reset();
  bool configRead = false;
  try {
    Settings = ReadMailSettings(ConfigPath);
    configRead = true;
  } catch (const std::exception& e) {
    SetOutcome(roConfig);
    StartupError(e);
    return;
  }
  // Before the log file opens and the command file is read, so every form and message the run
  // shows is already in the chosen language.
  Lang.LanguageFile = JoinPath(ProgramDir, Settings.Language);
  Lang.ObjStart = &Application();
  Lang.Translate();
  if (configRead && Settings.SaveLog) OpenLogFile();
  SetModuleLog([this](const std::string& text) { LogMessage(text); });
  InterruptIfSignalled();
  if (!Settings.KeyError.empty()) {
    SetOutcome(roConfig);
    StartupError(EScramblerKeyError(Settings.KeyError));
    return;
  }
  if (ParamCount() > 0) {
    CommandFilePath = ParamStr(1);
    try {
      StartSend();
    } catch (const std::exception& e) {
      StartupError(e);
      return;
    }
  }
  ReleaseRunLists();
  if (ParamCount() == 0) {
    // Nothing else changes for callers that start it so; a person at a terminal gets a pointer.
    if (::isatty(STDERR_FILENO))
      std::fputs("qorSendM: no command file given; try 'qorSendM --help'\n", stderr);
    Application().Terminate();
  }
  if (Failed) EndEarly();
}

void TfrmSendEMail::ReleaseRunLists() {
  Fields.CommandLines.Clear();
  Fields.Variables.Clear();
  Reader.FreeBlocks();
}

void TfrmSendEMail::EndEarly() {
  InterruptIfSignalled();
  LogMessage("End with errors.");
  CloseLogFile();
  Close();
  Application().Terminate();
}

void TfrmSendEMail::Interrupted(int Signal) {
  LogMessage("Interrupted (signal " + IntToStr(Signal) + ").");
  Failed = true;
  smtpClient.Abort();
  smtpLog.Abort();
  LogMessage("End with errors.");
  CloseLogFile();
  Close();
  EndBySignal(Signal);
}

void TfrmSendEMail::StartupError(const std::exception& e) {
  const std::string text = std::string("*** ") + ExceptionClassName(e) + ": " + e.what();
  LogMessage(text);
  // An error without a more precise outcome comes from a local file (template, image, "/SAVE").
  SetOutcome(roIoError);
  TellTerminal(e.what());
  Failed = true;
  ReleaseRunLists();
  EndEarly();
}

int TfrmSendEMail::ExitStatus() const {
  if (!ExitCodeWanted) return 0;
  if (Outcome == roSent && LogFileFailed) return roIoError;
  return Outcome;
}

}  // namespace qor
