// The run's start-up, its ends and its process log file.
#include "sender/SendRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/PasswordScrambler.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "platform/ModuleLoader.h"
#include "platform/Strings.h"

namespace qor {

TSendRun::TSendRun(TComponent* owner, TApplication& app)
    : smtpClient(owner, "smtpClient"), smtpLog(owner, "smtpLog"), Lang(owner, "Lang"), FApp(app) {
  Lang.LanguageFile = "ENGLISH.LNG";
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
  Reader.ReportProblem = [this](const std::string& t) { ReportProblem(t); };
  Reader.LogMessage = [this](const std::string& t) { LogMessage(t); };
}

TSendRun::~TSendRun() {
  SetModuleLog(nullptr);
  CloseLogFile();
}

void TSendRun::Start() {
  FSignals = std::make_unique<TSignalCatcher>([this](int s) { Interrupted(s); });
  ProgramDir = qor::ProgramDir();
  ParseCommandLine();
  Failed = false;
  ErrorText.clear();
  StepErrorText.clear();
  LastReplyText.clear();
  FirstErrorReply.clear();
  FApp.ShowMainForm = ShowStatus;
  Log.TerminalNotes = !ShowStatus;
  // A terminal is a display too: without a window the process log goes to standard error.
  if (ShowStatus && !DisplayAvailable()) Log.Echo.Enable(stderr);
  RunSequence();
  if (FApp.Terminated()) return;
  InterruptIfSignalled();
  FSignals->Release();
}

void TSendRun::InterruptIfSignalled() {
  if (const int s = FSignals ? FSignals->TakeHeld() : 0) Interrupted(s);
}

namespace {

bool IsSwitch(const std::string& param) {
  static const char* const kSwitches[] = {"/NODEL", "/NOERROR", "/NOERRORS", "/NOERRORES",
                                          "/LOG",   "/STAT",    "/LOGEMAIL", "/CFG",
                                          "/SAVE",  "/EML",     "/EXITCODE", "/STRICT"};
  const std::string p = UpperCase(param);
  for (const char* s : kSwitches)
    if (p == s) return true;
  return false;
}

}  // namespace

void TSendRun::ParseCommandLine() {
  ConfigPath = JoinPath(Layout().ConfigDir, kDefaultConfigName);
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
      // Without a file name a dry run would turn into a real send.
      if (i == n || Trim(value).empty())
        EmlProblem = "no file name follows /EML";
      else if (IsSwitch(value))
        EmlProblem = "/EML is followed by the switch " + value + ", not a file name";
    } else if (p == "/STRICT") {
      Strict = true;
    } else if (p == "/EXITCODE") {
      ExitCodeWanted = true;
    }
  }
  ConfigPath = ResolveConfigPath(ConfigPath);
}

namespace {

// Why an existing file cannot be read, or empty when it can (or does not exist: then it is
// created).
std::string UnreadableReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace

void TSendRun::RunSequence() {
  Fields.Reset();
  // Read as empty it would send with no host at all, far from the cause.
  if (const std::string why = UnreadableReason(ConfigPath); !why.empty()) {
    SetOutcome(roConfig);
    StartupError(EInOutError("Cannot read the configuration \"" + ConfigPath + "\": " + why));
    return;
  }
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
  Lang.LanguageFile = JoinPath(Layout().DataDir, Settings.Language);
  Lang.ObjStart = &FApp;
  Lang.Translate();
  if (configRead && Settings.SaveLog) OpenLogFile();
  SetModuleLog([this](const std::string& text) { LogMessage(text); });
  InterruptIfSignalled();
  if (!Settings.KeyError.empty()) {
    SetOutcome(roConfig);
    StartupError(EScramblerKeyError(Settings.KeyError));
    return;
  }
  if (ParamCount() > 0 && !ReportAddressUsable()) return;
  if (ParamCount() > 0 && !EmlProblem.empty()) {
    LogMessage(EmlProblem + ": nothing sent");
    SetOutcome(roUsage);
    Failed = true;
    ReleaseRunLists();
    EndEarly();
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
    FApp.Terminate();
  }
  if (Failed)
    EndEarly();
  else if (Finished)
    EndDone();
}

bool TSendRun::ReportAddressUsable() {
  // A line break would end the RCPT command early and let the rest of the value be commands of
  // the report's session.
  if (!SendErrorReport ||
      ErrorReportAddress.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
    return true;
  LogMessage("The /LOGEMAIL address \"" + ErrorReportAddress +
             "\" holds a line break: nothing sent");
  SetOutcome(roUsage);
  Failed = true;
  ReleaseRunLists();
  EndEarly();
  return false;
}

void TSendRun::ReleaseRunLists() {
  Fields.CommandLines.Clear();
  Fields.Variables.Clear();
  Reader.FreeBlocks();
}

void TSendRun::Close() {
  if (View.Close) View.Close();
}

void TSendRun::Box(const std::string& text) {
  if (!View.Box) return;
  View.Box(text);
  // A signal that ended the box ends the run now, before anything more is sent.
  InterruptIfSignalled();
}

void TSendRun::EndEarly() {
  InterruptIfSignalled();
  LogMessage("End with errors.");
  CloseLogFile();
  Close();
  FApp.Terminate();
}

void TSendRun::EndDone() {
  InterruptIfSignalled();
  CloseLogFile();
  Close();
  FApp.Terminate();
}

void TSendRun::Interrupted(int signal) {
  LogMessage("Interrupted (signal " + IntToStr(signal) + ").");
  Failed = true;
  smtpClient.Abort();
  smtpLog.Abort();
  LogMessage("End with errors.");
  CloseLogFile();
  Close();
  EndBySignal(signal);
}

void TSendRun::StartupError(const std::exception& e) {
  const std::string text = std::string("*** ") + ExceptionClassName(e) + ": " + e.what();
  LogMessage(text);
  // An error without a more precise outcome comes from a local file (template, image, "/SAVE").
  SetOutcome(roIoError);
  Log.TellTerminal(e.what());
  Failed = true;
  ReleaseRunLists();
  EndEarly();
}

int TSendRun::ExitStatus() const {
  // The status tells what happened to the mail: a log file that could not be written is a
  // warning on standard error, else a retrying caller would send the mail twice.
  return ExitCodeWanted ? Outcome : 0;
}

void TSendRun::OpenLogFile() {
  // The program directory of a portable copy; the user's state directory when installed.
  const std::string& dir = Layout().StateDir;
  const std::string path = LogFileArg.empty()       ? JoinPath(dir, "qoremail.log")
                           : HasDirPart(LogFileArg) ? LogFileArg
                                                    : JoinPath(dir, LogFileArg);
  if (Layout().Installed() && ExtractFileDir(path) == dir) {
    try {
      ForceUserDirectory(dir);
    } catch (const std::exception&) {
      // Opening the file fails next and says so in the usual words.
    }
  }
  Log.OpenLogFile(path);
}

void TSendRun::ReportProblem(const std::string& text) {
  if (ShowErrors)
    Box(text);
  else
    LogMessage(text);
}

}  // namespace qor
