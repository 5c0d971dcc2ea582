#pragma once
// "/STAT" without a display: the terminal is the display. Process-log lines go to standard error
// as they are logged, and on a terminal a progress line is rewritten in place during DATA.
#include <cstdio>
#include <string>

namespace qor {

class TSendProgress;

class TStatusEcho {
 public:
  // Echo on; the progress line only when Out is a terminal.
  void Enable(std::FILE* Out);
  bool Enabled() const { return FOut != nullptr; }
  // One process-log line, after clearing the progress line.
  void Line(const std::string& Text);
  // Rewrites the progress line in place.
  void Progress(const TSendProgress& P);
  // Removes the progress line, so the next output starts on a clean line.
  void ClearProgress();

 private:
  std::FILE* FOut = nullptr;
  bool FTerminal = false;
  std::size_t FShown = 0;  // length of the progress line on screen, 0 when none
};

}  // namespace qor
