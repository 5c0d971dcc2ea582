#pragma once
// A server reply as one value: its code and its lines.
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct TSmtpReply {
  int Code = 0;
  // The lines without their line ends, the final one last.
  std::vector<std::string> Lines;

  void Clear() {
    Code = 0;
    Lines.clear();
  }
};

// Parses the reply code at the start of Line: leading tab, LF, CR and blanks are skipped, one
// "+" or "-" sign is accepted; 0 when no digit follows. Continuation is set when a "-" follows
// the digits (a line of a multi-line reply that is not the last).
int ParseReplyCode(std::string_view line, bool& continuation);

}  // namespace qor
