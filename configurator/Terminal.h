#pragma once
// cfgQorEmail without a window: "/SHOW" prints the keys, "/SET Key=Value ..." writes them.
#include <cstdio>
#include <string>
#include <vector>

namespace qor {

struct TTerminalRequest {
  bool Show = false;
  bool Set = false;
  std::vector<std::string> Assignments;  // the "Key=Value" (or "Password") items after /SET
};

// Reads /SHOW and /SET from the command line; other parameters ("/CFG" and its value among
// them) are not assignments.
TTerminalRequest ParseTerminalRequest();

// Runs the request against the configuration file; returns the exit status: 0 done, 1 the file
// could not be written, 2 a refused key or value (nothing written). The password of
// "/SET Password" is one line read from in.
int RunTerminal(const TTerminalRequest& rq, const std::string& configPath,
                const std::string& programDir, std::FILE* in, std::FILE* out, std::FILE* err);

// The usage text of --help.
const char* UsageText();

}  // namespace qor
