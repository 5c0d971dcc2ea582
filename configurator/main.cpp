// cfgQorEmail: the editor of the configuration file that qorSendM reads, as a window or, where
// there is no display, from a terminal.
#include <cstdio>
#include <cstring>
#include <exception>

#include "configurator/FormMain.h"
#include "configurator/Terminal.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  qor::SetParams(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") ||
        !std::strcmp(argv[i], "/?")) {
      std::fputs(qor::UsageText(), stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("cfgQorEmail %s\n", qor::kCfgVersion);
      return 0;
    }
  }
  try {
    const qor::TTerminalRequest rq = qor::ParseTerminalRequest();
    if (rq.Show || rq.Set)
      return qor::RunTerminal(rq, qor::ConfigPathFromParams(), qor::ProgramDir(), stdin, stdout,
                              stderr);
    if (!qor::DisplayAvailable()) {
      std::fputs(
          "cfgQorEmail: no display; use cfgQorEmail [/CFG FILE] /SHOW or /SET KEY=VALUE "
          "... (cfgQorEmail --help)\n",
          stderr);
      return 2;
    }
    qor::TFormMain formMain(&qor::Application());
    formMain.FormCreate();
    qor::Application().Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cfgQorEmail: %s\n", e.what());
    return 1;
  }
  return 0;
}
