#pragma once
// One shape for every warning of a run: an input that the run ignores or cannot honour, named,
// with where it stands. Every part of the sender that warns builds a TWarning; the run translates
// it, logs it as one line and counts it ("/STRICT" refuses to send after any).
//
// Line shape: "Warning: " + place + ": " + text, where the text's "%1", "%2" ... stand for the
// arguments, each shown in double quotes, for example
//     Warning: command file line 3: unknown command "SUBJET"
//     Warning: parameter 2: unknown switch "--eml"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qor {

enum TWarningPlace : std::uint8_t {
  wpRun,          // no place of its own (the run as a whole)
  wpParameter,    // a command-line parameter, counted from 1 (the command file is parameter 1)
  wpCommandFile,  // a line of the command file, from 1
  wpTemplate,     // a line of the merged template (as "/SAVE" writes it), from 1
};

struct TWarning {
  TWarningPlace Place = wpRun;
  std::size_t Position = 0;  // the parameter or line number
  std::string Text;          // English; the key of its translation in the language file
  std::vector<std::string> Args;
};

// Translates one of the English texts of a warning (the identity when unset).
using TTranslate = std::function<std::string(const std::string& text)>;

// The warning's line without date: "Warning: place: text" with the arguments put in, each in
// double quotes. "Warning", the place wording ("command file line %1", "template line %1",
// "parameter %1") and the text go through translate.
std::string FormatWarning(const TWarning& warning, const TTranslate& translate = nullptr);

// text with "%1", "%2" ... replaced by args (a number past the arguments stays as written).
std::string FillArgs(const std::string& text, const std::vector<std::string>& args);

}  // namespace qor
