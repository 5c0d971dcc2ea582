/*
 * Walks kSmtpAuthMechanisms in table order, so a method's index is both its place in the list and
 * the number printed in the help; reordering the table renumbers both.
 */
#include "common/AuthMethods.h"

#include <string>

#include "platform/Strings.h"

namespace qor {

std::vector<const char*> AuthMethodLabels() {
  std::vector<const char*> labels;
  labels.reserve(kSmtpAuthMechanisms.size());
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) labels.push_back(m.Label);
  return labels;
}

const char* AuthMethodHelp() {
  static const std::string kText = [] {
    constexpr std::size_t kWidth = 72;  // the measure of the other keys' help texts
    std::string text, line;
    for (std::size_t i = 0; i < kSmtpAuthMechanisms.size(); ++i) {
      const TSmtpAuthMechanism& m = kSmtpAuthMechanisms[i];
      std::string item = IntToStr(static_cast<int>(i)) + " ";
      item += m.Help.empty() ? m.Wire : m.Help;
      // One note closes a run of token methods.
      if (m.Token && (i + 1 == kSmtpAuthMechanisms.size() || !kSmtpAuthMechanisms[i + 1].Token))
        item += " (the token as the password)";
      // The 2 counts the ", " that would join the item. A joined line holds at most 72 characters,
      // 73 with the comma added at a break; a longer item stands alone, unsplit.
      if (line.empty()) {
        line = item;
      } else if (line.size() + 2 + item.size() > kWidth) {
        text += line + ",\n";
        line = item;
      } else {
        line += ", " + item;
      }
    }
    return text + line;
  }();
  return kText.c_str();
}

}  // namespace qor
