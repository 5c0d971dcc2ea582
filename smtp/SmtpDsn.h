#pragma once
// Delivery status notifications (RFC 3461): the parameters MAIL FROM and RCPT TO carry.
#include <string>
#include <string_view>

namespace qor {

// NEVER, or a comma list of SUCCESS, FAILURE and DELAY (RFC 3461 4.1), upper-case.
bool IsDsnNotify(std::string_view upper);
// Text as xtext (RFC 3461 4): "+", "=" and bytes outside 33 to 126 as "+" and two hex digits.
std::string XText(std::string_view text);
// "RET=HDRS ENVID=x" for MAIL FROM and "NOTIFY=FAILURE,DELAY" for RCPT TO; empty parts left out.
std::string DsnMailParameters(const std::string& ret, const std::string& envid);
std::string DsnRcptParameters(const std::string& notify);

}  // namespace qor
