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
#include "platform/SecretMemory.h"
#include "platform/Strings.h"
#include "sender/RunSummary.h"
#include "smtp/SmtpAddress.h"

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
  Reader.OnWarning = [this](const TWarning& w) { Warn(w); };
}

TSendRun::~TSendRun() {
  SetModuleLog(nullptr);
  CloseLogFile();
  for (std::string* secret :
       {&Settings.Password, &Settings.ProxyPassword, &Fields.CfgAuthPass, &smtpClient.Password,
        &smtpLog.Password, &smtpClient.ProxyPassword, &smtpLog.ProxyPassword})
    WipeSecret(*secret);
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
  Log.LinesWatched = ShowStatus;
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

struct TSwitch {
  std::string_view Name;
  bool TakesValue;
};

// Every switch of the command line, as upper-case text.
constexpr TSwitch kSwitches[] = {
    {"/NODEL", false}, {"/NOERROR", false}, {"/NOERRORS", false}, {"/NOERRORES", false},
    {"/LOG", true},    {"/STAT", false},    {"/LOGEMAIL", true},  {"/CFG", true},
    {"/SAVE", true},   {"/EML", true},      {"/EXITCODE", false}, {"/STRICT", false},
    {"/QUEUE", false},
};

const TSwitch* FindSwitch(const std::string& upper) {
  for (const TSwitch& s : kSwitches)
    if (upper == s.Name) return &s;
  return nullptr;
}

}  // namespace

void TSendRun::ParseCommandLine() {
  ConfigPath = JoinPath(Layout().ConfigDir, kDefaultConfigName);
  const int n = ParamCount();
  bool valueNext = false;  // the parameter is the value of the switch before it
  // A switch's value is examined as a switch in its turn, so the scan never skips a parameter.
  for (int i = 1; i <= n; ++i) {
    const std::string p = UpperCase(ParamStr(i));
    const std::string value = ParamStr(i + 1);
    const TSwitch* sw = FindSwitch(p);
    if (sw && i == 1) {
      SwitchWarnings.push_back(
          {wpParameter, 1, "the command file must come first, not the switch %1", {ParamStr(1)}});
    }
    if (!sw && i > 1 && !valueNext) {
      SwitchWarnings.push_back(
          {wpParameter, static_cast<std::size_t>(i), "unknown switch %1, ignored", {ParamStr(i)}});
    }
    valueNext = sw && sw->TakesValue;
    if (!sw) continue;
    if (sw->TakesValue) CheckSwitchValue(i, sw->Name);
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
    } else if (p == "/STRICT") {
      Strict = true;
    } else if (p == "/QUEUE") {
      QueueOnly = true;
    }
  }
  ConfigPath = ResolveConfigPath(ConfigPath);
}

void TSendRun::CheckSwitchValue(int i, std::string_view name) {
  const std::string value = ParamStr(i + 1);
  std::string text;
  std::vector<std::string> args{std::string(name)};
  if (i == ParamCount()) {
    text = "%1 needs a value: none given";
  } else if (Trim(value).empty()) {
    text = "%1 needs a value: it is empty";
  } else if (FindSwitch(UpperCase(value))) {
    text = "%1 needs a value, not the switch %2";
    args.push_back(value);
  } else {
    return;
  }
  // A dry run must never turn into a send: the run ends before the command file is read.
  if (name == "/EML" || name == "/SAVE") {
    if (UsageError.Text.empty())
      UsageError = {wpParameter, static_cast<std::size_t>(i), text + "; nothing sent", args};
    return;
  }
  SwitchWarnings.push_back({wpParameter, static_cast<std::size_t>(i), text, args});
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
    // The user's defaults join the switches.
    Strict = Strict || Settings.Strict;
    ExitCodeWanted = ExitCodeWanted || Settings.ExitCode;
  } catch (const std::exception& e) {
    SetOutcome(roConfig);
    StartupError(e);
    return;
  }
  // A core file or a debugger of the same user would find the password from here on.
  if (HoldsSecret(Settings)) KeepSecretsOutOfCoreDumps();
  const bool trusted = Settings.Untrusted.empty();
  // Before the log file opens and the command file is read, so every form and message the run
  // shows is already in the chosen language. A file others could change chooses no file to read.
  if (trusted) {
    Lang.LanguageFile = JoinPath(Layout().DataDir, Settings.Language);
    Lang.ObjStart = &FApp;
    Lang.Translate();
  }
  if (configRead && Settings.SaveLog) OpenLogFile();
  SetModuleLog([this](const std::string& text) { LogMessage(text); });
  InterruptIfSignalled();
  // The switches were read before the log could take a line.
  for (const TWarning& w : SwitchWarnings) Warn(w);
  if (!UsageError.Text.empty()) {
    EndForUsage();
    return;
  }
  if (!trusted) {
    SetOutcome(roConfig);
    StartupError(EConfigUntrusted(Settings.Untrusted + ": refused, nothing sent"));
    return;
  }
  if (!Settings.KeyError.empty()) {
    SetOutcome(roConfig);
    StartupError(EScramblerKeyError(Settings.KeyError));
    return;
  }
  if (ParamCount() > 0 && !ReportAddressUsable()) return;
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
  if (!SendErrorReport) return true;
  if (ErrorReportAddress.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) {
    // The report goes to mailboxes only: anything else could add parameters to RCPT TO.
    for (const TAddressItem& item : ParseAddressList(ErrorReportAddress))
      if (item.Kind != TAddressItem::aiMailbox)
        Warn({wpRun, 0, "/LOGEMAIL item %1 is not a mailbox: no report goes to it", {item.Text}});
    return true;
  }
  LogMessage("The /LOGEMAIL address \"" + ErrorReportAddress +
             "\" holds a line break: nothing sent");
  SetOutcome(roUsage);
  Failed = true;
  ReleaseRunLists();
  EndEarly();
  return false;
}

void TSendRun::EndForUsage() {
  TWarning w = UsageError;
  for (std::string& a : w.Args) a = "\"" + a + "\"";
  const std::string line = FormatPlace(w) + FillArgs(TranslateMessage(w.Text), w.Args);
  LogMessage(line);
  Log.TellTerminal(line);
  SetOutcome(roUsage);
  Failed = true;
  ReleaseRunLists();
  EndEarly();
}

std::string TSendRun::FormatPlace(const TWarning& w) const {
  if (w.Place != wpParameter) return {};
  return FillArgs(TranslateMessage("parameter %1"),
                  {IntToStr(static_cast<long long>(w.Position))}) +
         ": ";
}

bool TSendRun::StrictRefuses() {
  if (!Strict || WarningCount == 0) return false;
  const std::string line = FillArgs(
      TranslateMessage("/STRICT: refused, warnings: %1; nothing sent, the command file is kept"),
      {IntToStr(WarningCount)});
  LogMessage(line);
  Log.TellTerminal(line);
  SetOutcome(roDataError);
  Failed = true;
  return true;
}

void TSendRun::ReleaseRunLists() {
  Fields.CommandLines.Clear();
  Fields.Variables.Clear();
  Reader.FreeBlocks();
}

void TSendRun::Close() {
  WriteRunSummary();
  if (View.Close) View.Close();
}

void TSendRun::WriteRunSummary() {
  if (FSummaryWritten || CommandFilePath.empty()) return;
  FSummaryWritten = true;
  if (!Settings.SyslogSummary && Trim(Settings.SummaryLog).empty()) return;
  TRunSummary s;
  s.Run = IntToStr(::getpid());
  s.From = ParseAddress(Settings.From).Address;
  for (const std::string& r : smtpClient.RcptName) s.Recipients.push_back(r);
  s.Size = FMessageBytes;
  if (!Failed)
    s.Outcome = !EmlPath.empty() || !SavePath.empty() ? "written" : QueueOnly ? "queued" : "sent";
  else
    s.Outcome = !FKeptState.empty() ? FKeptState : "failed";
  s.Reply = !Failed ? FDataReply : !FirstErrorReply.empty() ? FirstErrorReply : ErrorText;
  s.Queue = FKeptId;
  s.Status = ExitStatus();
  WriteSummary(s, Settings.SyslogSummary, ExpandUserPath(Trim(Settings.SummaryLog)));
}

void TSendRun::Box(const std::string& text) {
  if (!View.Box) return;
  View.Box(text);
  // A signal that ended the box ends the run now, before anything more is sent.
  InterruptIfSignalled();
}

void TSendRun::EndEarly() {
  InterruptIfSignalled();
  KeepUndelivered();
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
  if (FFinalDotSent && !FDataAccepted) LogOutcomeUnknown();
  Failed = true;
  KeepUndelivered();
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

void TSendRun::Warn(const TWarning& warning) {
  ++WarningCount;
  // The language file is read anew for every message: a file that warns on many lines would
  // read it for each.
  LogMessage(FormatWarning(warning, [this](const std::string& t) {
    auto it = FWarningTexts.find(t);
    if (it == FWarningTexts.end()) it = FWarningTexts.emplace(t, TranslateMessage(t)).first;
    return it->second;
  }));
}

void TSendRun::ReportProblem(const std::string& text) {
  if (ShowErrors)
    Box(text);
  else
    LogMessage(text);
}

}  // namespace qor
