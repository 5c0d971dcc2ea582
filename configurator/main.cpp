// cfgQorEmail: the editor of the configuration file that qorSendM reads, as a window or, where
// there is no display, from a terminal.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "configurator/FormMain.h"
#include "configurator/Terminal.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"

int main(int argc, char** argv) {
  // --system is taken out before the switches are read, wherever it stands.
  std::vector<char*> args(argv, argv + argc);
  // The search starts behind the program name; with argc 0 there is none to skip, and begin() + 1
  // would lie past the end.
  const auto sys = std::remove_if(args.begin() + (argc > 0 ? 1 : 0), args.end(),
                                  [](const char* a) { return !std::strcmp(a, "--system"); });
  // Must be computed before the erase, which invalidates sys.
  const bool system = sys != args.end();
  args.erase(sys, args.end());
  if (system) {
    if (!qor::Layout().Installed()) {
      std::fputs(
          "cfgQorEmail: --system: this is a portable copy; its configuration lives beside "
          "the program\n",
          stderr);
      return 2;
    }
    // Comes before the configuration path is first asked for, by the help text or the terminal
    // request below.
    qor::SelectSystemConfig();
  }
  argc = static_cast<int>(args.size());
  // argv now points into args, which therefore has to live as long as the parameters are used.
  argv = args.data();
  qor::SetParams(argc, argv);
  // Help and version win over the other switches: "/SET Timeout=30 --help" prints the text and
  // writes nothing.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") ||
        !std::strcmp(argv[i], "/?")) {
      std::fputs(qor::UsageText(), stdout);
      std::fputs(("\n" + qor::DescribeLayout(qor::ConfigPathFromParams())).c_str(), stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("cfgQorEmail %s\n", qor::kCfgVersion);
      return 0;
    }
  }
  try {
    const qor::TTerminalRequest rq = qor::ParseTerminalRequest();
    // Handled before the display test, so that /SHOW and /SET work without a display.
    if (rq.Show || rq.Set)
      return qor::RunTerminal(rq, qor::ConfigPathFromParams(), qor::Layout().DataDir, stdin, stdout,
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
    // Also reports what the /SHOW part of RunTerminal throws, as only its write step catches
    // exceptions itself.
    std::fprintf(stderr, "cfgQorEmail: %s\n", e.what());
    return 1;
  }
  return 0;
}
