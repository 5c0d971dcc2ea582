// qorSendM: sends one e-mail per run from a command file. The exit status is always 0; the
// outcome is in the process log.
#include <cstdio>
#include <exception>

#include "platform/Application.h"
#include "platform/Files.h"
#include "sender/FrmSendEMail.h"

int main(int argc, char** argv) {
  qor::SetParams(argc, argv);
  try {
    qor::TfrmSendEMail frmSendEMail(&qor::Application());
    frmSendEMail.FormCreate();
    if (!qor::Application().Terminated()) qor::Application().Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorSendM: %s\n", e.what());
  }
  return 0;
}
