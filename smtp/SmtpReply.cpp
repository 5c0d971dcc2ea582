/*
 * Reads the number that opens a reply line and whether more lines follow: "250-SIZE" gives 250
 * with continuation set, "250 OK" gives 250 without it.
 */
#include "smtp/SmtpReply.h"

namespace qor {

int ParseReplyCode(std::string_view line, bool& continuation) {
  std::size_t i = 0, n = line.size();
  while (i < n && (line[i] == '\t' || line[i] == '\n' || line[i] == '\r' || line[i] == ' ')) ++i;
  if (i < n && (line[i] == '+' || line[i] == '-')) ++i;
  int code = 0;
  // Surplus digits are still consumed, so the "-" test sees the character after the whole number;
  // the code stops at 999999 at most.
  for (; i < n && line[i] >= '0' && line[i] <= '9'; ++i)
    if (code < 100000) code = code * 10 + (line[i] - '0');  // saturates; only 3 digits are valid
  continuation = i < n && line[i] == '-';
  return code;
}

}  // namespace qor
