// qorSendM: sends one e-mail per run from a command file. The exit status is 0 unless
// "/EXITCODE" asks it to tell the outcome.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/SignalCatcher.h"
#include "platform/VisibleText.h"
#include "sender/FrmSendEMail.h"
#include "sender/OneLineSend.h"
#include "sender/QueueCommands.h"
#include "sender/SendmailInterface.h"
#include "sender/Usage.h"

int main(int argc, char** argv) {
  // A reader that went away (a pipe into "head") makes a write fail, never ends the run.
  std::signal(SIGPIPE, SIG_IGN);
  if (qor::AnswerInfoRequest(argc, argv, stdout)) return 0;
  if (int status = 0; qor::RunQueueCommand(argc, argv, status)) return status;
  if (int status = 0; qor::RunSendmailInterface(argc, argv, status)) return status;
  // A one-line send becomes the command file a caller would have written, run as usual.
  qor::TOneLineSend oneLine;
  std::vector<char*> params;
  if (qor::PrepareOneLineSend(argc, argv, oneLine)) {
    if (oneLine.Params.empty()) return oneLine.Status;
    params.push_back(argv[0]);
    for (std::string& p : oneLine.Params) params.push_back(p.data());
    params.push_back(nullptr);
    argc = static_cast<int>(params.size()) - 1;
    argv = params.data();
  }
  // A signal during the start-up is dealt with at its next safe point, not lost nor fatal.
  qor::HoldSignals();
  qor::SetParams(argc, argv);
  int status = 0;
  try {
    qor::TfrmSendEMail frmSendEMail(&qor::Application());
    frmSendEMail.FormCreate();
    if (!qor::Application().Terminated()) qor::Application().Run();
    status = frmSendEMail.ExitStatus();
  } catch (const std::exception& e) {
    const std::string shown = qor::TerminalText(e.what(), qor::TerminalCharsetAt(STDERR_FILENO));
    std::fprintf(stderr, "qorSendM: %s\n", shown.c_str());
  }
  qor::RemoveOneLineSendFiles(oneLine);
  return status;
}
