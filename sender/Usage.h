#pragma once
// What qorSendM says about itself: --help, --version, and the hint for a run without parameters.
#include <cstdio>
#include <string>

namespace qor {

// The usage text printed by --help: parameters, switches, configuration keys, exit status, files.
std::string UsageText();
// "qorSendM 4.00".
std::string VersionText();

// When the first parameter asks for help (--help, -h, /?) or the version (--version), prints the
// answer to out and returns true: the caller then exits at once, having touched no file.
bool AnswerInfoRequest(int argc, const char* const* argv, std::FILE* out);

}  // namespace qor
