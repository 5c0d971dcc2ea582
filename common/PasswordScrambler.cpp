/*
 * Scrambles and restores passwords with one shared walk over two 62-character alphabets, shifting
 * each letter or digit by its place in the text. The forms without a key load the alphabet first
 * and pass it to the forms with one. Nothing is cached, so each such call looks for the key file
 * again.
 */
#include "common/PasswordScrambler.h"

#include <array>
#include <cstring>

#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace qor {

const char* const kPlainAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char* const kDefaultKeyAlphabet =
    "AOerTB8JGMxQSli4opjvbfIks0DmRKhc7yNEL23nZwFzCVWXH1YU6qugPtd59a";

namespace {

constexpr int kLen = 62;

// Position of c in alphabet (0-based), or -1.
std::array<int, 256> IndexTable(const char* alphabet) {
  std::array<int, 256> t;
  t.fill(-1);
  // Reads 62 characters unchecked, so a key must pass IsKeyAlphabet first. The cast keeps bytes
  // above 127 from becoming negative indexes.
  for (int i = 0; i < kLen; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}

// Character i (1-based) whose index in `from` is p maps to index (p + i - 1) mod 62 of `to`;
// decoding runs the same walk backwards.
std::string Walk(const std::string& text, const std::string& key, bool encode) {
  if (!IsKeyAlphabet(key)) throw EScramblerKeyError("Invalid key alphabet");
  const auto plainIdx = IndexTable(kPlainAlphabet);
  const auto keyIdx = IndexTable(key.c_str());
  std::string out = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Other characters still take up a place: with the default key "AAA" becomes "AOe" and "A-A"
    // becomes "A-e".
    const int shift = static_cast<int>(i % kLen);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (encode) {
      int p = plainIdx[c];
      if (p >= 0) out[i] = key[static_cast<std::size_t>((p + shift) % kLen)];
    } else {
      int k = keyIdx[c];
      // Adding 62 keeps the index from going negative: "A" in second place gives 0 - 1 + 62 = 61,
      // which is "9".
      if (k >= 0) out[i] = kPlainAlphabet[(k - shift + kLen) % kLen];
    }
  }
  return out;
}

}  // namespace

bool IsKeyAlphabet(const std::string& key) {
  if (key.size() != kLen) return false;
  const auto plainIdx = IndexTable(kPlainAlphabet);
  bool seen[kLen] = {};
  for (char ch : key) {
    int p = plainIdx[static_cast<unsigned char>(ch)];
    // With exactly 62 characters, no strangers and no repeats, each plain character must occur
    // once, so decoding has a single answer.
    if (p < 0 || seen[p]) return false;
    seen[p] = true;
  }
  return true;
}

std::string LoadKeyAlphabet(const std::string& dir) {
  const std::string path = JoinPath(dir, kKeyFileName);
  if (!FileExists(path)) return kDefaultKeyAlphabet;
  TStringList lines;
  try {
    lines.LoadFromFile(path);
  } catch (const Exception& e) {
    // Rethrown as the type ReadMailSettings catches, so an unreadable key file ends up in
    // KeyError.
    throw EScramblerKeyError("Password key file " + path + " cannot be read: " + e.what());
  }
  // An empty file gives an empty key, which fails the length check and throws rather than falling
  // back to the default.
  std::string key = lines.Empty() ? std::string() : Trim(lines[0]);
  if (!IsKeyAlphabet(key))
    throw EScramblerKeyError("Password key file " + path +
                             " does not hold a permutation of A-Z, a-z and 0-9");
  return key;
}

std::string EncodePassword(const std::string& text, const std::string& key) {
  return Walk(text, key, true);
}

std::string DecodePassword(const std::string& text, const std::string& key) {
  return Walk(text, key, false);
}

std::string EncodePassword(const std::string& text) {
  return EncodePassword(text, LoadKeyAlphabet(KeyFileDir(kKeyFileName)));
}

std::string DecodePassword(const std::string& text) {
  return DecodePassword(text, LoadKeyAlphabet(KeyFileDir(kKeyFileName)));
}

}  // namespace qor
