#pragma once
// Domains in Unicode as the DNS and an ASCII-only server take them (IDNA 2008, through the
// system's libidn2, opened on first need: a run of ASCII addresses never maps it).
#include <string>

namespace qor {

// The address with its domain in ASCII ("ann@xn--mller-kva.de" for "ann@müller.de"); an ASCII
// domain, or one libidn2 refuses or cannot be opened for, stays as it is (Error says why).
std::string AsciiDomainAddress(const std::string& address, std::string* error = nullptr);

}  // namespace qor
