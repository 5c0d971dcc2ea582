/*
 * Builds a warning's one-line text by translating the wording first and filling in the numbers and
 * quoted arguments afterwards, so a translation may put its placeholders in another order.
 */
#include "sender/Warning.h"

namespace qor {

std::string FillArgs(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = i + 1 < text.size() ? text[i + 1] : '\0';
    // One digit is read, so "%12" with a single argument gives that argument followed by "2". "%0"
    // and a final "%" are copied as written. Inserted text is not scanned again, so a "%1" inside
    // an argument stays.
    if (text[i] == '%' && c >= '1' && c <= '9' && static_cast<std::size_t>(c - '1') < args.size()) {
      out += args[static_cast<std::size_t>(c - '1')];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatWarning(const TWarning& warning, const TTranslate& translate) {
  auto tr = [&](const std::string& s) { return translate ? translate(s) : s; };
  std::string place;
  const std::vector<std::string> position{std::to_string(warning.Position)};
  switch (warning.Place) {
    case wpParameter: place = FillArgs(tr("parameter %1"), position); break;
    case wpCommandFile: place = FillArgs(tr("command file line %1"), position); break;
    case wpTemplate: place = FillArgs(tr("template line %1"), position); break;
    case wpRun: break;
  }
  std::vector<std::string> quoted;
  quoted.reserve(warning.Args.size());
  for (const std::string& a : warning.Args) quoted.push_back("\"" + a + "\"");
  std::string line = tr("Warning") + ": ";
  if (!place.empty()) line += place + ": ";
  return line + FillArgs(tr(warning.Text), quoted);
}

}  // namespace qor
