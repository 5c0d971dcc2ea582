#pragma once
// INI file access. Section and key names match without regard to case; blanks around a value
// are dropped and one pair of matching single or double quotes is removed. Writing a key
// replaces its line, or adds it to its section (creating section and file as needed), and leaves
// every other line as it was. Every save writes a new file with permission 0600 beside the old
// one and renames it over it: the configuration holds a password, so it is never readable by
// others (whatever mode the old file had), a symbolic link is replaced rather than written
// through, and a save that fails part-way leaves the old file as it was.
#include <string>
#include <vector>

#include "platform/StringList.h"

namespace qor {

class TIniFile {
 public:
  // Reads the file now; a missing or unreadable file reads as empty.
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return FPath; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Key names of the section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;

  // Each write goes to disk at once while AutoSave is true; throws EIniFileException
  // "Unable to write to <path>".
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // False: writes change only this copy until UpdateFile, so a group of keys reaches the disk
  // in one save, all or nothing.
  bool AutoSave = true;
  // Saves this copy now; throws EIniFileException "Unable to write to <path>".
  void UpdateFile() const { Save(); }

 private:
  // Index range [first, last) of the section's body lines; false when the section is absent.
  bool FindSection(const std::string& section, std::size_t& first, std::size_t& last) const;
  // Index of the key's line within the section, or -1.
  long FindKey(const std::string& section, const std::string& key) const;
  void Save() const;

  std::string FPath;
  TStringList FLines;
};

}  // namespace qor
