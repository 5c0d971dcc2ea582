#pragma once
// The password scrambler of the configuration file: a rotating substitution over the 62 letters
// and digits. Other characters pass unchanged in both directions.
//
// The key alphabet is a setting, not a constant of the code: the optional file "qorEmail.key" in
// the program directory holds a permutation of the 62 characters on one line; without the file
// the built-in default permutation applies. Both programs read the same file.
#include <string>

#include "platform/Exception.h"

namespace qor {

QOR_EXCEPTION(EScramblerKeyError, Exception);

extern const char* const kPlainAlphabet;       // A-Z, a-z, 0-9
extern const char* const kDefaultKeyAlphabet;  // used when no key file exists
constexpr const char* kKeyFileName = "qorEmail.key";

// The key alphabet to use: the key file's first line (trimmed) when the file exists in dir,
// else the default. Throws EScramblerKeyError naming the file when its line is not a permutation
// of the plain alphabet.
std::string LoadKeyAlphabet(const std::string& dir);
bool IsKeyAlphabet(const std::string& key);

std::string EncodePassword(const std::string& text, const std::string& key);
std::string DecodePassword(const std::string& text, const std::string& key);
// With the key alphabet of the program directory.
std::string EncodePassword(const std::string& text);
std::string DecodePassword(const std::string& text);

}  // namespace qor
