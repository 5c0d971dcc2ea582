// The send driver: reads the command file, hands the message to smtpClient and runs the SMTP
// dialogue request by request from the client's request-done event; after a failure the error
// report goes through smtpLog's blocking requests.
#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "common/PasswordCommand.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/SecretMemory.h"
#include "platform/Strings.h"
#include "sender/Connection.h"
#include "sender/InlineImages.h"
#include "sender/InputCharset.h"
#include "sender/PlainWords.h"
#include "sender/SendRun.h"
#include "sender/ServerOverrides.h"
#include "sender/Substitution.h"
#include "smtp/Charset.h"
#include "smtp/HtmlPlainText.h"
#include "smtp/Idna.h"
#include "smtp/SmtpDsn.h"

namespace qor {

namespace {

// The page as the template and its values make it, once the values' tags are told apart.
void RemoveAllValueMarks(TStringList& lines) {
  for (std::string& line : lines)
    if (line.find(kValueMark) != std::string::npos) line = RemoveValueMarks(line);
}

// A text of the input (windows-1252 unless the input was UTF-8) in UTF-8.
std::string ToUtf8(const std::string& s, int inputCodePage = kInput1252) {
  return s.empty() || inputCodePage == kCodePageUtf8
             ? s
             : ConvertCodePage(s, SystemCodePage(), kCodePageUtf8);
}

std::vector<TParsedAddress> AsciiDomains(std::vector<TParsedAddress> list) {
  for (TParsedAddress& a : list) a.Address = AsciiDomainAddress(a.Address);
  return list;
}

// A windows-1252 text that ISO-8859-1 cannot carry: it holds one of the characters at 0x80 to
// 0x9F ("€", "–", curly quotes).
bool Needs1252(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F) return true;
  return false;
}

// What REPLYTO, HEADER and PRIORITY add belongs to the message alone, never to the error report.
void CopyOwnHeaderFields(const TMessageFields& fields, int input, TSmtpCli& client) {
  client.HdrReplyToList = fields.ReplyTo;
  client.HdrPriority = static_cast<TSmtpPriority>(fields.Priority);
  client.HdrExtraFields.clear();
  for (const THeaderField& f : fields.Headers)
    client.HdrExtraFields.push_back({f.Name, ToUtf8(f.Value, input)});
}

}  // namespace

void TSendRun::StartSend() {
  Fields.Reset();
  // "-": the command file comes from standard input; there is nothing to delete afterwards.
  const bool fromStdin = CommandFilePath == "-";
  if (!fromStdin && !FileExists(CommandFilePath)) {
    SetOutcome(roNoInput);
    Failed = true;
    return;
  }
  try {
    if (fromStdin)
      Fields.CommandLines.SetText(ReadStandardInput());
    else
      Fields.CommandLines.LoadFromFile(CommandFilePath);
  } catch (const std::exception&) {
    SetOutcome(roNoInput);
    throw;
  }
  Reader.InputCharset = InputCharsetFromSetting(Settings.InputCharset);
  Fields.InputCodePage = DetectInputCodePage(Fields.CommandLines, Reader.InputCharset);
  // DOS letters are single bytes that would tear UTF-8 characters apart.
  Reader.OemChars = Settings.OemChars && Fields.InputCodePage != kCodePageUtf8;
  Reader.ReadCommandFile();
  if (!Fields.CfgAuthPass.empty()) KeepSecretsOutOfCoreDumps();
  const int input = Fields.InputCodePage == kCodePageUtf8 ? kCodePageUtf8 : kInput1252;
  if (StrictRefuses()) return;
  // Deleted before anything is sent, whatever the outcome; with "/STRICT" once every warning
  // that could refuse the message has had its chance, so a refused file can be mended. A dry
  // run ("/SAVE", "/EML") deletes it only once its file is written: a failed one leaves both
  // as they were.
  const bool dryRun = !SavePath.empty() || !EmlPath.empty();
  if (dryRun && !OutputUsable(!SavePath.empty() ? SavePath : EmlPath)) return;
  // The command file goes when this returns: after its message has been kept in the queue, so a
  // kill in between never loses it, and still before anything is sent.
  struct TDeleteOnReturn {
    TSendRun& Run;
    bool Armed;
    ~TDeleteOnReturn() {
      if (Armed) Run.DeleteCommandFileNow();
    }
  } deleteOnReturn{*this, !Strict && !dryRun};
  if (!SavePath.empty()) {
    RemoveAllValueMarks(Fields.TemplateLines);
    const std::string temp = CreateTempBeside(SavePath);
    try {
      Fields.TemplateLines.SaveToFile(temp);
      RenameFile(temp, SavePath);
    } catch (const std::exception&) {
      DeleteFile(temp);
      throw;
    }
    DeleteCommandFileNow();
    Failed = true;
    return;
  }
  std::vector<std::string> changes;
  if (!ApplyMessageSettings(changes) || !CheckTlsSetting() || !CheckProxySetting()) return;

  // Sender.
  if (Trim(Settings.From).empty()) Settings.From = Fields.FromAddress;
  if (!Trim(Fields.FromText).empty() && Fields.FromText.find('<') == std::string::npos)
    Fields.FromText += " <" + Trim(Settings.From) + ">";

  LogMessage(std::string("QOREMAIL: Ver. ") + kQorVersion);
  LogMessage("Host: " + Settings.Host);
  for (const std::string& line : changes) LogMessage(line);
  if (Settings.ProxyType != smtpNoProxy) {
    static const char* const kKinds[] = {"", "SOCKS4", "SOCKS4A", "SOCKS5", "HTTP"};
    LogMessage(std::string("Proxy: ") + kKinds[Settings.ProxyType] + " " +
               Trim(Settings.ProxyServer) + ":" + ProxyPortSetting());
  }
  LogMessage("From: " + (Trim(Fields.FromText).empty() ? Settings.From : Fields.FromText));
  LogMessage("TO: " + Fields.ToList);
  LogMessage("SUBJECT:" + Fields.SubjectText);

  // From here on the six texts are UTF-8; the header takes them as they are.
  Settings.From = ToUtf8(Settings.From, IsValidUtf8(Settings.From) ? input : kInput1252);
  Fields.FromText = ToUtf8(Fields.FromText, input);
  Fields.ToList = ToUtf8(Fields.ToList, input);
  Fields.CcList = ToUtf8(Fields.CcList, input);
  Fields.BccList = ToUtf8(Fields.BccList, input);
  Fields.SubjectText = ToUtf8(Fields.SubjectText, input);
  for (auto* list : {&Fields.To, &Fields.Cc, &Fields.Bcc, &Fields.ReplyTo})
    for (TParsedAddress& a : *list) {
      a.DisplayName = ToUtf8(a.DisplayName, input);
      a.Address = ToUtf8(a.Address, input);
    }
  if (input == kCodePageUtf8) {
    // UTF-8 throughout, and nothing 8-bit outside the parts' encodings: the header's texts and
    // the file names become encoded words (and RFC 2231 parameters), the text parts go
    // quoted-printable.
    smtpClient.SetCharSet("utf-8");
    smtpClient.SetHtmlCharSet("utf-8");
    smtpClient.ConvertToCharset = false;
    smtpClient.Allow8bitChars = false;
  }

  PrepareClient(smtpClient, {Fields.ToList, Fields.To}, {Fields.CcList, Fields.Cc}, Fields.Bcc,
                Fields.SubjectText, static_cast<unsigned>(Settings.Timeout));
  smtpClient.HdrAsGiven = true;
  CopyOwnHeaderFields(Fields, input, smtpClient);
  smtpClient.SetEmailFiles(Fields.Attachments);

  if (smtpClient.EmailImages().Empty()) EmbedImages();
  RemoveAllValueMarks(Fields.TemplateLines);
  smtpClient.SetContentType(smtpPlainText);
  if (Fields.HtmlMode) smtpClient.SetContentType(smtpHtml);
  if (smtpClient.ContentType() == smtpPlainText) {
    smtpClient.PlainText = Fields.MessageLines;
  } else {
    const bool templated = !Fields.TemplateLines.Empty();
    smtpClient.HtmlText = templated ? Fields.TemplateLines : Fields.MessageLines;
    // A reader set to plain text must not see a blank mail: the text the command file gives
    // beside a template is the alternative, else the page's own text is.
    if (templated && !Fields.MessageLines.Empty())
      smtpClient.PlainText = Fields.MessageLines;
    else
      smtpClient.PlainText = HtmlToPlainText(smtpClient.HtmlText, smtpClient.HtmlCodePage());
  }
  if (input != kCodePageUtf8) {
    // ISO-8859-1 stays the text's charset while it holds the text; a "€" would become "?" in it,
    // and windows-1252 is what the text already is, so such a text goes out unconverted.
    bool wide = false;
    for (const std::string& line : smtpClient.PlainText) wide = wide || Needs1252(line);
    for (const TStringList* files : {&smtpClient.EmailFiles(), &smtpClient.EmailImages()})
      for (const std::string& path : *files) wide = wide || Needs1252(ExtractFileName(path));
    if (wide) smtpClient.SetCharSet("windows-1252");
  }
  smtpClient.ConfirmReceipt = Fields.ConfirmReceipt;
  if (StrictRefuses()) return;
  if (Strict && !dryRun) deleteOnReturn.Armed = true;

  if (!EmlPath.empty()) {
    WriteEml();
    return;
  }

  if (smtpClient.RcptName.Empty()) {
    // Found before connecting: a dialogue would only end at RCPT TO with no one to name.
    const std::string line =
        "no recipient: the command file names none that is a mailbox (TO, "
        "CC or BCC): nothing sent";
    LogMessage(line);
    Log.TellTerminal(line);
    SetOutcome(roDataError);
    Failed = true;
    return;
  }
  if (!KeepInQueue()) return;
  // Only now: a run that sends nothing ("/SAVE", "/EML", a refused setting) asks nobody.
  if (!FetchPassword()) return;
  smtpClient.Password = Settings.Password;

  LogMessage("Connecting to smtp server...");
  try {
    smtpClient.Connect();
  } catch (const std::exception& e) {
    ErrorText = std::string("Error: ") + e.what();
    LogMessage(ErrorText);  // the early end alone would not say why
    SetOutcome(roConfig);
    smtpClient.Abort();
    Failed = true;
  }
}

bool TSendRun::KeepInQueue() {
  TQueueEntry e;
  e.State = QueueOnly ? qsDeferred : qsSending;
  e.Envelope.Sender = ParseAddress(Settings.From).Address;
  for (const std::string& r : smtpClient.RcptName) e.Envelope.Recipients.push_back(r);
  e.Subject = Fields.SubjectText;
  e.Config = ConfigPath;
  // What the command file changed for this message, never its password.
  e.Host = Fields.CfgHost;
  e.Port = Fields.CfgPort;
  e.Username = Fields.CfgAuthUser;
  e.Auth = Fields.CfgAuthType;
  e.SSLType = Fields.CfgSslType;
  e.UseSSL = Fields.CfgSslType == -1 ? -1 : (Fields.CfgUseSsl ? 1 : 0);
  auto write = [this](const std::string& path, std::string& error) {
    // The copy is no part of the dialogue: the log shows none of it.
    auto command = std::exchange(smtpClient.OnCommand, nullptr);
    auto response = std::exchange(smtpClient.OnResponse, nullptr);
    auto display = std::exchange(smtpClient.OnDisplay, nullptr);
    const bool ok = smtpClient.SendToFileSync(path);
    smtpClient.OnCommand = std::move(command);
    smtpClient.OnResponse = std::move(response);
    smtpClient.OnDisplay = std::move(display);
    if (!ok) error = smtpClient.ErrorMessage();
    return ok;
  };
  FQueue = std::make_unique<TRunQueue>();
  if (!FQueue->Keep(write, e, QueueOnly)) {
    const std::string why = FQueue->Error();
    FQueue.reset();
    if (smtpClient.AttachmentFailed() || QueueOnly) {
      // The message itself cannot be made: nothing is sent, as a DATA would have found.
      ErrorText = why;
      LogMessage(ErrorText);
      SetOutcome(roIoError);
      Failed = true;
      return false;
    }
    LogMessage("Warning: no copy of the message can be kept in the queue (" + why +
               "): it is sent without one");
    return true;
  }
  if (QueueOnly) {
    LogMessage("Kept in the queue as " + FQueue->Id() + ": nothing sent");
    Finished = true;
    return false;
  }
  // What the server receives is what the queue holds, byte for byte.
  std::error_code ec;
  FMessageBytes = static_cast<std::int64_t>(std::filesystem::file_size(FQueue->MessagePath(), ec));
  FQueuedMessage = std::make_unique<TStoredMessage>(FQueue->MessagePath());
  smtpClient.MessageSource = FQueuedMessage.get();
  return true;
}

void TSendRun::KeepUndelivered() {
  if (!FQueue || !FQueue->Active()) return;
  TQueueState state = qsFailed;
  if (FFinalDotSent && !FDataAccepted) {
    state = qsUncertain;
  } else if (Outcome == roSent || Outcome == roTempFailure || Outcome == roUnavailable ||
             Outcome == roNoHost) {
    // Nothing refused it for good: no connection, a time-out, a 4xx, a signal.
    state = qsDeferred;
    if (Outcome != roSent) Outcome = roTempFailure;
  }
  FQueueLine = FQueue->Kept(state, !FirstErrorReply.empty() ? FirstErrorReply : ErrorText);
  FKeptState = QueueStateName(state);
  FKeptId = FQueue->Id();
  LogMessage(FQueueLine);
  Log.TellTerminal(FQueueLine);
}

void TSendRun::DeleteCommandFileNow() {
  // A command file read from standard input ("-") has nothing to delete.
  if (DeleteCommandFile && CommandFilePath != "-" && FileExists(CommandFilePath))
    DeleteFile(CommandFilePath);
}

void TSendRun::EmbedImages() {
  qor::EmbedImages(Fields.TemplateLines, Fields.TemplatePath, smtpClient,
                   [this](std::size_t line, const std::string& src) {
                     Warn({wpTemplate,
                           line + 1,
                           "IMG source %1 names no file: the picture is not embedded",
                           {src}});
                   });
}

bool TSendRun::OutputUsable(const std::string& path) {
  // A FIFO without a reader would block for ever, a device is no message file; and a directory
  // that takes no new file is known before the command file is gone.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ErrorText = "Cannot write to \"" + path + "\": not a regular file";
  } else {
    try {
      DeleteFile(CreateTempBeside(path));
      return true;
    } catch (const std::exception& e) {
      ErrorText = e.what();
    }
  }
  LogMessage(ErrorText);
  SetOutcome(roIoError);
  Failed = true;
  return false;
}

void TSendRun::WriteEml() {
  // The client reports the outcome through OnCommand and OnResponse like any request, so the
  // process log shows it and a failure is recorded as a refused reply would be.
  const std::string temp = CreateTempBeside(EmlPath);
  if (!smtpClient.SendToFileSync(temp)) {
    DeleteFile(temp);
    if (ErrorText.empty()) ErrorText = smtpClient.ErrorMessage();
    SetOutcome(roIoError);
    Failed = true;
    return;
  }
  try {
    RenameFile(temp, EmlPath);
  } catch (const std::exception& e) {
    DeleteFile(temp);
    ErrorText = e.what();
    LogMessage(ErrorText);
    SetOutcome(roIoError);
    Failed = true;
    return;
  }
  DeleteCommandFileNow();
  // The file is what the run was asked for: it ends as a success, without "End with errors.".
  LogMessage(
      FillArgs(TranslateMessage("Message written to %1, nothing sent"), {"\"" + EmlPath + "\""}));
  Finished = true;
}

void TSendRun::PrepareClient(TSslHtmlSmtpCli& client, const TRecipients& to, const TRecipients& cc,
                             const std::vector<TParsedAddress>& bcc, const std::string& subject,
                             unsigned replyTimeout) {
  ConfigureConnection(client, SslContext1, Settings, replyTimeout);
  client.HdrFrom = Trim(Fields.FromText).empty() ? Settings.From : Fields.FromText;
  client.HdrTo = to.Text;
  client.HdrCc = cc.Text;
  // Unicode domains as the DNS takes them, on the envelope and in the header alike.
  client.HdrToList = AsciiDomains(to.List);
  client.HdrCcList = AsciiDomains(cc.List);
  client.HdrSubject = subject;
  // With AUTH the envelope sender is set once the login has succeeded.
  client.FromName = client.AuthType == smtpAuthNone ? Settings.From : std::string();
  client.RcptName.Clear();
  for (const auto* list : {&to.List, &cc.List, &bcc})
    for (const TParsedAddress& a : *list) client.RcptName.Add(AsciiDomainAddress(a.Address));
  client.XMailer = std::string("QOREMAIL Ver. ") + kQorVersion;
  EhloCount = 0;
}

std::string TSendRun::StepError(const std::string& what, TSmtpRequest rqType,
                                std::uint16_t errorCode) {
  return what + ", Step: " + IntToStr(rqType) + " Error: " + IntToStr(errorCode);
}

TServerOverrides TSendRun::MessageOverrides() const {
  return {Fields.CfgHost,     Fields.CfgPort,   Fields.CfgAuthUser, Fields.CfgAuthPass,
          Fields.CfgAuthType, Fields.CfgUseSsl, Fields.CfgSslType};
}

bool TSendRun::ApplyMessageSettings(std::vector<std::string>& changes) {
  const TOverrideResult r = ApplyServerOverrides(Settings, MessageOverrides());
  if (r.Refused) {
    LogMessage(
        "CFGEMAIL would send the configured password without the TLS that the configuration "
        "asks for: nothing sent");
    SetOutcome(roNoPermission);
    Failed = true;
    return false;
  }
  changes = r.Changes;
  if (r.Withheld && r.Authenticates)
    Warn({wpRun,
          0,
          "the configured password is not sent to %1, which the command file names: the "
          "message logs in only with an AUTHPASS of its own",
          {r.WithheldFrom}});
  return true;
}

bool TSendRun::FetchPassword() {
  if (Settings.Auth == smtpAuthNone || Trim(Settings.PasswordCommand).empty()) return true;
  // The configuration's owner chose where the secret comes from; a command file only names one.
  if (!Fields.CfgAuthPass.empty())
    LogMessage(
        "Warning: the command file's AUTHPASS is not used: PasswordCommand gives the password");
  try {
    Settings.Password = RunPasswordCommand(Settings.PasswordCommand, Settings.Timeout);
    return true;
  } catch (const EPasswordCommandError& e) {
    // A signal ended the command: the run ends by it, as anywhere else.
    InterruptIfSignalled();
    // The text names the failure only; the command's output never reaches it.
    const std::string line = std::string(e.what()) + ": nothing sent";
    LogMessage(line);
    Log.TellTerminal(line);
  }
  SetOutcome(roNoPermission);
  Failed = true;
  return false;
}

bool TSendRun::CheckTlsSetting() {
  // A TLS mode nobody knows must never fall back to sending in the clear.
  if (!Settings.UseSSL || (Settings.SSLType > 0 && Settings.SSLType <= 2)) return true;
  if (Settings.SSLType == 0) {
    // Asked for, yet not on: the login would cross the network readable by anyone.
    Warn({wpRun,
          0,
          "UseSSL is on but SSLType names no TLS mode (1 implicit, 2 STARTTLS): the session, "
          "login included, is not encrypted",
          {}});
    return true;
  }
  LogMessage("SSLType " + IntToStr(Settings.SSLType) +
             " is not a TLS mode (0 none, 1 implicit, 2 STARTTLS): nothing sent");
  SetOutcome(roConfig);
  Failed = true;
  return false;
}

std::string TSendRun::ProxyPortSetting() const {
  return ProxyPortOf(Settings);
}

bool TSendRun::CheckProxySetting() {
  // A proxy nobody can use must never fall back to a direct connection: where a proxy is
  // needed, that would fail late or leave by a way the user did not choose.
  const int t = Settings.ProxyType;
  if (t < smtpNoProxy || t > smtpHttpProxy) {
    LogMessage(
        "ProxyType " + IntToStr(t) +
        " is not a proxy kind (0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5, 4 HTTP): nothing sent");
  } else if (t != smtpNoProxy && Trim(Settings.ProxyServer).empty()) {
    LogMessage("ProxyType " + IntToStr(t) + " needs a ProxyServer: nothing sent");
  } else {
    return true;
  }
  Failed = true;
  return false;
}

void TSendRun::smtpClientCommand(TComponent*, const std::string& msg) {
  LogMessage(msg);
  if (msg == ".") {
    if (FQueue) FQueue->DotSending();  // before it leaves: a kill from now on leaves it uncertain
    FFinalDotSent = true;
  }
}

void TSendRun::LogOutcomeUnknown() {
  LogMessage(
      "The message went out whole, but the server's reply to its end never came: it may have "
      "been delivered, so it is not sent again (outcome unknown)");
}

void TSendRun::smtpClientResponse(TComponent*, const std::string& msg) {
  LogReplyLine(msg);
  const int code = msg.size() >= 3 ? StrToIntDef(std::string_view(msg).substr(0, 3), 0) : 0;
  LastReplyText = msg.size() > 4 ? msg.substr(4) : std::string();
  if (code >= 420) {
    ErrorText = msg;
    Failed = true;
    if (FirstErrorReply.empty()) FirstErrorReply = msg;
  }
}

void TSendRun::LogReplyLine(const std::string& msg) {
  // A reply's first lines and its final line are logged, and a count for what lies between: a
  // server that sends thousands of continuation lines must not flood the log file.
  bool continuation = false;
  ParseReplyCode(msg, continuation);
  if (continuation && FReplyLinesLogged >= kReplyLinesLogged) {
    ++FReplyLinesSkipped;
    return;
  }
  FlushSkippedReplyLines();
  LogMessage(msg);
  FReplyLinesLogged = continuation ? FReplyLinesLogged + 1 : 0;
}

void TSendRun::FlushSkippedReplyLines() {
  if (!FReplyLinesSkipped) return;
  LogMessage("(" + IntToStr(FReplyLinesSkipped) + " more reply lines not logged)");
  FReplyLinesSkipped = 0;
}

void TSendRun::smtpClientProcessHeader(TComponent*, TStringList&) {
  // Blind copies travel in the envelope only: a Bcc header line would show them to every
  // recipient.
}

void TSendRun::smtpClientRequestDone(TComponent*, TSmtpRequest rqType, std::uint16_t errorCode) {
  // The "/EML" file was written by the blocking request, which has taken its outcome.
  if (rqType == smtpToFile) return;
  FlushSkippedReplyLines();  // a reply cut short by the time limit or the line cap
  FReplyLinesLogged = 0;
  if (errorCode != 0) {
    StepErrorText = StepError(TranslateMessage("Error sending Email"), rqType, errorCode);
    FFailedStep = rqType;
    FFailedCode = errorCode;
    // A failure without a server reply (refused connection, certificate, unreadable attachment)
    // would leave an empty error line: name the client's own reason instead. A refused login's
    // reason may say more than its reply (a bearer token's decoded server status).
    if (ErrorText.empty() || (rqType == smtpAuth && !smtpClient.ErrorMessage().empty()))
      ErrorText = smtpClient.ErrorMessage();
    // A time-out or a lost connection after the final ".": no refusal, no acceptance either.
    if (rqType == smtpData && FFinalDotSent && (errorCode == 426 || errorCode >= 10000)) {
      LogOutcomeUnknown();
      SetOutcome(roUncertain);
    }
    SetOutcome(OutcomeOfFailedRequest(rqType, errorCode, smtpClient.AttachmentFailed()));
    FailRun();
    return;
  }
  if (rqType == smtpData) {
    FDataAccepted = true;
    FDataReply = smtpClient.LastResponse();
    if (FQueue) FQueue->Delivered();
  }
  if (smtpClient.AuthType != smtpAuthNone && rqType == smtpAuth)
    smtpClient.FromName = Settings.From;
  if (rqType == smtpRcptTo) {
    // DATA comes next: size the message while nothing of it has been read (exactly, when it was
    // measured for a server that lists SIZE). It shows once the first line has left.
    const std::int64_t measured = smtpClient.MessageSize();
    Progress.Start(measured > 0 ? static_cast<std::uint64_t>(measured)
                                : EstimateMessageSize(smtpClient));
  } else if (rqType == smtpData) {
    Progress.Finish();
    ShowProgress();
  }
  try {
    if (NextRequest(smtpClient, rqType) == TNext::Ended) LogMessage("Email sended!");
  } catch (const std::exception& e) {
    // A request that cannot start ends the run like a failed one.
    ErrorText = std::string("Error: ") + e.what();
    StepErrorText =
        StepError(TranslateMessage("Error sending Email"), rqType, kSmtpErrClientFailure);
    SetOutcome(roProtocol);
    FailRun();
    return;
  }
  if (rqType == smtpQuit) EndSent();
}

void TSendRun::FailRun() {
  Failed = true;
  if (Progress.Active()) {
    Progress.Finish();
    Log.Echo.ClearProgress();
  }
  EndFailed();
  // Only now: the error report has been waited for while the failed connection stayed open.
  smtpClient.Abort();
  Close();
}

TSendRun::TNext TSendRun::NextRequest(TSslHtmlSmtpCli& client, TSmtpRequest rqType) {
  const bool authenticated = client.AuthType != smtpAuthNone;
  // STARTTLS is asked for with or without a login: a message must never go out in the clear
  // when the configuration says it travels encrypted.
  const bool startTls = client.SslType == smtpTlsExplicit;
  switch (rqType) {
    // EHLO when the session needs what it announces (DSN too), HELO as always otherwise.
    case smtpConnect:
      authenticated || startTls || (&client == &smtpClient && (DsnWanted() || WideAddresses()))
          ? client.Ehlo()
          : client.Helo();
      break;
    case smtpHelo: client.MailFrom(); break;
    case smtpEhlo:
      if (startTls && ++EhloCount == 1)
        client.StartTls();
      else if (authenticated)
        client.Auth();
      else
        StartMailFrom(client);
      break;
    case smtpStartTls: client.Ehlo(); break;
    case smtpAuth: StartMailFrom(client); break;
    case smtpCalcMsgSize: client.MailFromSIZE(); break;
    case smtpMailFrom:
    case smtpMailFromSIZE: client.RcptTo(); break;
    case smtpRcptTo: client.Data(); break;
    case smtpData: client.Quit(); break;
    case smtpQuit: return TNext::Ended;
    default: return TNext::Nothing;
  }
  return TNext::Started;
}

bool TSendRun::WideAddresses() const {
  for (const std::string& r : smtpClient.RcptName)
    if (HasHighByte(r)) return true;
  return false;
}

bool TSendRun::DsnWanted() const {
  return !Fields.DsnNotify.empty() || !Fields.DsnRet.empty() || !Fields.DsnEnvid.empty() ||
         !Trim(Settings.DsnNotify).empty() || !Trim(Settings.DsnRet).empty();
}

void TSendRun::RequestDsn(TSslHtmlSmtpCli& client) {
  client.MailParameters.clear();
  client.RcptParameters.clear();
  if (&client != &smtpClient || !DsnWanted()) return;
  const std::string notify =
      !Fields.DsnNotify.empty() ? Fields.DsnNotify : UpperCase(Trim(Settings.DsnNotify));
  const std::string ret = !Fields.DsnRet.empty() ? Fields.DsnRet : UpperCase(Trim(Settings.DsnRet));
  if (!client.Capabilities().Dsn) {
    LogMessage(
        "Warning: the server offers no DSN: the delivery notices asked for are not "
        "requested");
    return;
  }
  client.MailParameters = DsnMailParameters(ret, Fields.DsnEnvid);
  client.RcptParameters = DsnRcptParameters(notify);
}

void TSendRun::RequestSmtpUtf8(TSslHtmlSmtpCli& client) {
  // An address beyond ASCII goes only to a server that says it takes one (RFC 6531); sent as
  // raw bytes to another, it would be mangled or bounce unseen.
  std::string wide;
  for (const std::string& r : client.RcptName)
    if (wide.empty() && HasHighByte(r)) wide = r;
  const std::string from = ParseAddress(Settings.From).Address;
  if (wide.empty() && HasHighByte(from)) wide = from;
  if (wide.empty()) return;
  if (!client.Capabilities().SmtpUtf8)
    throw Exception("the address " + wide +
                    " is not ASCII and the server offers no SMTPUTF8: "
                    "nothing sent");
  client.MailParameters += client.MailParameters.empty() ? "SMTPUTF8" : " SMTPUTF8";
}

void TSendRun::StartMailFrom(TSslHtmlSmtpCli& client) {
  RequestDsn(client);
  RequestSmtpUtf8(client);
  // RFC 1870: a server that lists SIZE refuses an oversized message at MAIL FROM, before the
  // upload.
  if (client.SizeSupported())
    client.CalcMsgSize();
  else
    client.MailFrom();
}

void TSendRun::smtpClientMessageDataSent(TComponent*, int size) {
  if (size > 0 && Progress.Add(static_cast<std::uint64_t>(size))) ShowProgress();
}

void TSendRun::ShowProgress() {
  if (View.Progress) View.Progress(Progress);
  if (Progress.Active())
    Log.Echo.Progress(Progress);
  else
    Log.Echo.ClearProgress();
}

void TSendRun::EndSent() {
  CloseLogFile();
  if (ShowStatus) Box(Failed ? LastReplyText : "The EMAIL has been Sent");
  Close();
}

void TSendRun::EndFailed() {
  LogMessage(StepErrorText);
  LogMessage(ErrorText);
  if (const std::string plain = PlainWords(
          {FFailedStep, FFailedCode, ErrorText + " " + smtpClient.ErrorMessage()}, Settings);
      !plain.empty()) {
    LogMessage(plain);
    Log.TellTerminal(plain);
  }
  KeepUndelivered();
  if (ShowStatus) Box("ERROR No Email Sent");
  if (SendErrorReport) MailErrorReport();
}

namespace {

// Seconds each wait of the report's dialogue may take, whatever the configured reply limit: a
// report must never keep a failed run alive for long.
constexpr unsigned kReportReplyLimit = 60;

}  // namespace

void TSendRun::MailErrorReport() {
  if (Trim(ErrorReportAddress).empty()) {
    LogMessage("Error on Send LogEmail: no address given with /LOGEMAIL");
    return;
  }
  try {
    // The message fields are UTF-8 by now; so are the report's labels, and its charset says so.
    auto label = [this](const char* text) { return ToUtf8(TranslateMessage(text)); };
    const unsigned limit = static_cast<unsigned>(Settings.Timeout);
    const unsigned replyLimit = limit > 0 && limit < kReportReplyLimit ? limit : kReportReplyLimit;
    TRecipients to{ErrorReportAddress, {}};
    for (TAddressItem& item : ParseAddressList(ErrorReportAddress))
      if (item.Kind == TAddressItem::aiMailbox) to.List.push_back(std::move(item.Mailbox));
    if (to.List.empty()) {
      LogMessage("Error on Send LogEmail: no mailbox given with /LOGEMAIL");
      return;
    }
    PrepareClient(smtpLog, to, {}, {}, label("Error sending Email"), replyLimit);
    // A connection waits for the lookup, the connection and the greeting, each bounded by the
    // reply limit; the blocking form's own bound comes after them.
    smtpLog.Timeout = static_cast<int>(3 * replyLimit);
    TStringList body;
    body.Add(label("Error on Send Email") + "\r\n");
    body.Add(label("From") + ": " + smtpLog.HdrFrom);
    body.Add(label("To") + ": " + Fields.ToList);
    body.Add(label("Subject") + ": " + Fields.SubjectText);
    body.Add("");
    body.Add(label("Message") + ": " + FirstErrorReply + "\r\n");
    body.Add("Program: " + StepErrorText + "\r\n");
    if (!FQueueLine.empty()) body.Add(FQueueLine + "\r\n");
    smtpLog.SetCharSet("utf-8");
    smtpLog.SetContentType(smtpPlainText);
    smtpLog.PlainText = body;
    DeliverReport();
  } catch (const std::exception& e) {
    LogMessage(std::string("Error on Send LogEmail: ") + e.what());
  }
}

void TSendRun::DeliverReport() {
  TSslHtmlSmtpCli& client = smtpLog;
  int code = client.RequestSync([&] { client.Connect(); });
  while (code == 0) {
    const TSmtpRequest done = client.RequestType();
    TNext next = TNext::Nothing;
    code = client.RequestSync([&] { next = NextRequest(client, done); });
    if (next == TNext::Ended) {
      LogMessage("LogEmail sended!");
      return;
    }
    // A sequence that starts nothing would wait for ever.
    if (next == TNext::Nothing) throw Exception("no request follows step " + IntToStr(done));
  }
  StepErrorText =
      StepError("Error sending Log", client.RequestType(), static_cast<std::uint16_t>(code));
  LogMessage(StepErrorText);
  client.Abort();
}

}  // namespace qor
