#pragma once
// An ordered list of byte-string lines, loaded from and saved to text files.
#include <string>
#include <string_view>
#include <vector>

namespace qor {

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : Lines(lines) {}

  std::size_t Count() const { return Lines.size(); }
  bool Empty() const { return Lines.empty(); }
  std::string& operator[](std::size_t i) { return Lines[i]; }
  const std::string& operator[](std::size_t i) const { return Lines[i]; }
  auto begin() { return Lines.begin(); }
  auto end() { return Lines.end(); }
  auto begin() const { return Lines.begin(); }
  auto end() const { return Lines.end(); }

  void Add(std::string line) { Lines.push_back(std::move(line)); }
  void Insert(std::size_t index, std::string line);
  void Delete(std::size_t index);
  void Clear() { Lines.clear(); }
  // 0-based index of the first line equal to s (case-insensitive), or -1.
  int IndexOf(std::string_view s) const;

  // Every line followed by CR LF.
  std::string Text() const;
  // Split at CR LF, LF or CR; a final line end adds no empty line.
  void SetText(std::string_view text);

  // Throws EInOutError when the file cannot be read or written.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  bool operator==(const TStringList& o) const { return Lines == o.Lines; }

  std::vector<std::string> Lines;
};

// Splits text into lines at CR LF, LF or CR.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace qor
