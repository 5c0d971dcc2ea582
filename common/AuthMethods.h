#pragma once
// How the configuration offers the AUTH methods, read from their table (smtp/SmtpAuthTypes.h,
// plain data, so cfgQorEmail links no SMTP code for it): the Auth key's range, the editor's
// list and the --help line.
#include <vector>

#include "smtp/SmtpAuthTypes.h"

namespace qor {

// The highest ordinal the Auth key accepts.
inline constexpr int kAuthMethodMax = static_cast<int>(kSmtpAuthMechanisms.size()) - 1;

// The editor's list items, by ordinal.
std::vector<const char*> AuthMethodLabels();

// The --help text of the Auth key: "0 none, 1 PLAIN, ..." wrapped as the other keys' texts are
// ("\n" continues it).
const char* AuthMethodHelp();

}  // namespace qor
