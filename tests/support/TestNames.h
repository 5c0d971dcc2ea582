#pragma once
// Names of parameterised tests: a case's description made into one CamelCase word, so that
// every runner shows the same readable name in every build.
#include <cctype>
#include <string>
#include <string_view>

namespace qor::test {

// "spaced lower-case marker" -> "SpacedLowerCaseMarker"; characters other than letters and
// digits only separate words.
inline std::string TestNameOf(std::string_view text) {
  std::string out;
  bool wordStart = true;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      wordStart = true;
      continue;
    }
    out += wordStart ? static_cast<char>(std::toupper(u)) : c;
    wordStart = false;
  }
  return out.empty() ? std::string("Unnamed") : out;
}

}  // namespace qor::test
