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

// Text held in one buffer and read as the lines SplitLines would make: a large command file then
// costs its own size once, not a string and a list entry per line.
class TTextLines {
 public:
  // The lines, first to last, as views into the buffer (valid until it next changes).
  class TIterator {
   public:
    std::string_view operator*() const { return FLine; }
    TIterator& operator++() {
      Advance();
      return *this;
    }
    bool operator==(const TIterator& o) const { return FStart == o.FStart; }

   private:
    friend class TTextLines;
    void Advance();

    std::string_view FText;
    std::size_t FStart = std::string_view::npos;  // npos: past the last line
    std::size_t FNext = 0;                        // where the line after this one starts
    std::size_t FLf = 0;                          // the next LF not yet passed
    std::string_view FLine;
  };

  TIterator begin() const;
  TIterator end() const { return {}; }
  bool Empty() const { return FText.empty(); }
  std::size_t Count() const;
  void Clear() { std::string().swap(FText); }

  void SetText(std::string_view text) { FText.assign(text); }
  void SetText(std::string&& text) { FText = std::move(text); }
  // Throws EInOutError when the file cannot be read.
  void LoadFromFile(const std::string& path);
  // The whole text, line ends included.
  std::string& Text() { return FText; }
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

}  // namespace qor
