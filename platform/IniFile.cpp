/*
 * Keeps an INI file as a list of raw lines and answers every query by scanning that list, so
 * comments, blank lines and order survive a save. Reads go through FindKey, which asks FindSection
 * for the range of body lines and compares keys there; nothing is indexed, so inserted lines
 * cannot leave stale positions. WriteString edits the list, and Save then puts the whole list on
 * disk through a temporary file and a rename.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Strings.h"

namespace qor {

namespace {

bool IsSectionLine(const std::string& trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.find(']') != std::string::npos;
}

// Needs a line that passed IsSectionLine. "[ Mail ]" has its "]" at 7, so the six characters from
// 1 are trimmed to "Mail".
std::string SectionName(const std::string& trimmed) {
  return Trim(trimmed.substr(1, trimmed.find(']') - 1));
}

// Key part of a "key=value" line, or empty for comments and lines without "=".
std::string KeyOf(const std::string& line) {
  std::string t = TrimLeft(line);
  if (t.empty() || t[0] == ';') return {};
  auto eq = t.find('=');
  return eq == std::string::npos ? std::string() : Trim(t.substr(0, eq));
}

// Splits at the first "=", so "a=b=c" yields "b=c". The size test keeps a lone quote from counting
// as both ends of a pair.
std::string ValueOf(const std::string& line) {
  std::string v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

TIniFile::TIniFile(std::string path) : FPath(std::move(path)) {
  try {
    if (FileExists(FPath)) FLines.LoadFromFile(FPath);
  } catch (const EInOutError&) {
    FLines.Clear();
  }
}

bool TIniFile::FindSection(const std::string& section, std::size_t& first,
                           std::size_t& last) const {
  for (std::size_t i = 0; i < FLines.Count(); ++i) {
    std::string t = Trim(FLines[i]);
    // The first section of a matching name wins; a later duplicate is not searched.
    if (!IsSectionLine(t) || !SameText(SectionName(t), section)) continue;
    first = i + 1;
    last = first;
    while (last < FLines.Count() && !IsSectionLine(Trim(FLines[last]))) ++last;
    return true;
  }
  return false;
}

long TIniFile::FindKey(const std::string& section, const std::string& key) const {
  std::size_t first, last;
  if (!FindSection(section, first, last)) return -1;
  // The test for an empty key keeps an empty name from matching comments and blank lines.
  for (std::size_t i = first; i < last; ++i)
    if (SameText(KeyOf(FLines[i]), key) && !KeyOf(FLines[i]).empty()) return static_cast<long>(i);
  return -1;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  long i = FindKey(section, key);
  return i < 0 ? def : ValueOf(FLines[static_cast<std::size_t>(i)]);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  return StrToIntDef(ReadString(section, key, ""), def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any nonzero number is true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindKey(section, key) >= 0;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  std::size_t first, last;
  if (!FindSection(section, first, last)) return keys;
  for (std::size_t i = first; i < last; ++i) {
    std::string k = KeyOf(FLines[i]);
    if (!k.empty()) keys.push_back(k);
  }
  return keys;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  std::string line = key + "=" + value;
  long i = FindKey(section, key);
  std::size_t first, last;
  if (i >= 0) {
    FLines[static_cast<std::size_t>(i)] = line;
  } else if (FindSection(section, first, last)) {
    // After the section's last non-blank line, so a blank separator line stays in place.
    std::size_t at = last;
    while (at > first && Trim(FLines[at - 1]).empty()) --at;
    FLines.Insert(at, line);
  } else {
    FLines.Add("[" + section + "]");
    FLines.Add(line);
  }
  // The list has already changed here, so it keeps the new value even if the save throws.
  if (AutoSave) Save();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::Save() const {
  // mkstemp creates the file with mode 0600 in the same directory, so the rename below stays on
  // one file system and is atomic.
  std::string tmp = FPath + ".XXXXXX";
  // Replaces the X's in tmp itself, so the rename and unlink below use the real name.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  bool ok = fd >= 0;
  if (ok) {
    std::string text = FLines.Text();
    const char* p = text.data();
    std::size_t left = text.size();
    while (ok && left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      // A short write continues with the rest; a zero return counts as failure, or the loop might
      // never end.
      ok = n > 0;
      if (ok) p += n, left -= static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so the new name does not replace the old file ahead of its
    // contents.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even after an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), FPath.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
  }
  if (!ok) throw EIniFileException("Unable to write to " + FPath);
}

}  // namespace qor
