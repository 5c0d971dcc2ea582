/*
 * Builds the help and version texts and prints one of them when the first argument asks for it.
 * AnswerInfoRequest is the entry point: it picks the text, writes it to the given stream and
 * reports whether it did. The help is put together on each call from fixed prose, the settings
 * list that SettingsHelp supplies and a description of the directory layout, so those two parts
 * come from the code that owns them and not from wording kept here.
 */
#include "sender/Usage.h"

#include <cstring>

#include "common/MailSettings.h"
#include "common/SettingsSchema.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "sender/FrmSendEMail.h"

namespace qor {

// Joins four pieces in order: the usage and switches, SettingsHelp's text under the configuration
// heading, the exit statuses, and DescribeLayout's text for the resolved path of the default
// configuration file. That path is built from the layout's configuration directory and the default
// name alone, so a /CFG on the command line has no influence on what is shown.
std::string UsageText() {
  // The prose is a raw string: line breaks and indentation are printed exactly as typed, and
  // backslashes have no special meaning. A closing parenthesis directly followed by a double quote
  // would end the literal early, so new wording must not contain that pair. The exit statuses
  // listed further down are plain text too, and nothing here ties them to the codes the program
  // returns.
  return R"(Usage: qorSendM COMMANDFILE [SWITCH]...
       qorSendM --queue | --flush [--all] [ID]... | --drop ID...
       qorSendM --to ADDRESS... [--cc ADDRESS...] [--bcc ADDRESS...] [--from ADDRESS]
                [--subject TEXT] [--attach FILE...] [--html FILE] [--body FILE] [SWITCH]...
       qorSendM --sendmail [-t] [-i] [-f ADDRESS] [-F NAME] [RECIPIENT]...
       qorSendM --help | -h | /?
       qorSendM --version

Sends the one e-mail that COMMANDFILE describes, then deletes COMMANDFILE ("-": read it from
standard input). The command file must be the first parameter; the switches follow in any
order, in any case.

Switches:
  /NODEL              keep the command file after it has been read
  /NOERROR, /NOERRORS, /NOERRORES
                      report problems in the process log instead of a message box
  /LOG FILE           log file name (used only with SaveLog=1); a bare name goes in the
                      log directory (below)
  /STAT               show the send window with the process log, then a final message box;
                      without a display, the process log goes to standard error
  /LOGEMAIL ADDRESS   when the send fails, mail an error report to ADDRESS
  /CFG FILE           configuration file instead of qorEmail.dat (".dat" added when missing)
  /SAVE FILE          write the merged HTML template to FILE and send nothing
  /EML FILE           write the whole message, exactly as it would be sent, to FILE and
                      send nothing (no connection is made)
  /STRICT             refuse to send when anything drew a warning (an unknown command,
                      attribute or switch, a tag without its ">", a missing template,
                      attachment or image file, a recipient that is not a mailbox, TLS
                      asked for without a mode): nothing is sent and the command file is
                      kept; "COMMANDFILE /STRICT /EML FILE" checks a command file
  /EXITCODE           let the exit status tell the outcome (see below); without it the exit
                      status is always 0
  /QUEUE              compose the message and keep it in the queue for a flush; connect to
                      nothing

The queue: every run keeps its message (exactly as the server gets it) before it connects, and
removes it once the server has accepted it. A message not delivered stays: deferred (no
connection, a time-out, a 4xx reply, a signal), failed (a 5xx reply, a refused login, TLS, a
failed PasswordCommand) or uncertain (no reply after the final dot: the server may have it).
  --queue             list the kept messages: id, state, age, next try, from, to, subject, reply
  --flush             send the deferred messages that are due (a timer's or cron's command)
  --flush --all       send every deferred message now
  --flush ID...       send those messages now, failed and uncertain ones too
  --drop ID...        remove those messages

/EML or /SAVE without a file name (or with a switch in its place) ends the run before the
command file is read: a dry run never sends. Warnings are process-log lines that name the
parameter, command-file line or template line.

Configuration (INI file, section [SendMail]; qorEmail.dat in the configuration directory
(below) unless /CFG names another; created empty, mode 0600, when missing, except in the
installed copy's own directory, where /etc/qoremail/qorEmail.dat is read while it is missing):
)" + SettingsHelp() +
         R"(
Exit status with /EXITCODE:
  0   sent (or the /SAVE or /EML file written); a log file that cannot be written only warns
  64  a switch's value cannot be used (/EML or /SAVE without a file name, a /LOGEMAIL
      address with a line break)
  65  /STRICT refused the command file: it drew warnings (see the process log)
  66  command file missing or unreadable
  68  host not found (no queue entry kept)
  69  connection refused, dropped or timed out (no queue entry kept)
  74  local file error (attachment or image unreadable, /SAVE or /EML unwritable)
  75  another 4xx reply, or a temporary failure whose message is kept deferred in the queue
  76  the server answered with another 5xx reply, or a protocol error
  77  authentication refused, PasswordCommand failed, or a CFGEMAIL that would send the
      configured password without the configured TLS
  78  configuration unusable (cannot be read or created, bad key file, bad TLS mode)
  79  outcome unknown: no reply after the final dot; the server may have the message

See qorSendM(1) for the command-file language.

)" + DescribeLayout(ResolveConfigPath(JoinPath(Layout().ConfigDir, kDefaultConfigName)));
}

// The line break is part of the text, since AnswerInfoRequest writes it out unchanged.
std::string VersionText() {
  return std::string("qorSendM ") + kQorVersion + "\n";
}

// Looks at argv[1] only, so "--help" after a command file name is not answered here. On false
// nothing has been written, and the arguments are still the caller's to interpret.
bool AnswerInfoRequest(int argc, const char* const* argv, std::FILE* out) {
  // Without this check a run with no parameters would hand strcmp the null pointer that ends argv.
  if (argc < 2) return false;
  const char* p = argv[1];
  std::string text;
  // strcmp gives 0 on equality, hence the negations. The match is exact and case-sensitive:
  // "--HELP" falls through to false, although the help text allows the ordinary switches in any
  // case.
  if (!std::strcmp(p, "--help") || !std::strcmp(p, "-h") || !std::strcmp(p, "/?"))
    text = UsageText();
  else if (!std::strcmp(p, "--version"))
    text = VersionText();
  else
    return false;
  // Written by length in one call, then flushed so that the text does not wait in the stream's
  // buffer after the return.
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return true;
}

}  // namespace qor
