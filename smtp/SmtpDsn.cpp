#include "smtp/SmtpDsn.h"

namespace qor {

bool IsDsnNotify(std::string_view upper) {
  if (upper == "NEVER") return true;
  if (upper.empty()) return false;
  std::size_t start = 0;
  while (start <= upper.size()) {
    std::size_t comma = upper.find(',', start);
    if (comma == std::string_view::npos) comma = upper.size();
    const std::string_view word = upper.substr(start, comma - start);
    if (word != "SUCCESS" && word != "FAILURE" && word != "DELAY") return false;
    start = comma + 1;
  }
  return true;
}

std::string XText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126 || c == '+' || c == '=') {
      r += '+';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += ch;
    }
  }
  return r;
}

std::string DsnMailParameters(const std::string& ret, const std::string& envid) {
  std::string r = ret.empty() ? "" : "RET=" + ret;
  if (!envid.empty()) r += (r.empty() ? "ENVID=" : " ENVID=") + XText(envid);
  return r;
}

std::string DsnRcptParameters(const std::string& notify) {
  return notify.empty() ? "" : "NOTIFY=" + notify;
}

}  // namespace qor
