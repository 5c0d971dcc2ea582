#pragma once
// "/STAT" without a display: the terminal is the display. Process-log lines go to standard error
// as they are logged, and on a terminal a progress line is rewritten in place during DATA.
#include <cstdio>
#include <string>

#include "platform/VisibleText.h"

namespace qor {

class TSendProgress;

class TStatusEcho {
 public:
  // Echo on; the progress line only when out is a terminal.
  void Enable(std::FILE* out);
  bool Enabled() const { return FOut != nullptr; }
  // One process-log line (its control characters already made visible), after clearing the
  // progress line; on a terminal in the terminal's encoding.
  void Line(const std::string& text);
  // Rewrites the progress line in place.
  void Progress(const TSendProgress& progress);
  // Removes the progress line, so the next output starts on a clean line.
  void ClearProgress();

 private:
  // Stops the echo once a write has failed (a reader that went away): the run goes on.
  void CheckWritten();
  std::FILE* FOut = nullptr;
  bool FTerminal = false;
  TTerminalCharset FCharset = TTerminalCharset::NotATerminal;
  std::size_t FShown = 0;  // length of the progress line on screen, 0 when none
};

}  // namespace qor
