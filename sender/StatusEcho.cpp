#include "sender/StatusEcho.h"

#include <unistd.h>

#include "sender/SendProgress.h"

namespace qor {

void TStatusEcho::Enable(std::FILE* Out) {
  FOut = Out;
  FTerminal = Out && ::isatty(::fileno(Out));
}

void TStatusEcho::Line(const std::string& Text) {
  if (!FOut) return;
  ClearProgress();
  std::fwrite(Text.data(), 1, Text.size(), FOut);
  std::fputc('\n', FOut);
  std::fflush(FOut);
}

void TStatusEcho::Progress(const TSendProgress& P) {
  if (!FOut || !FTerminal) return;
  std::string text = "\r" + P.Text();
  const std::size_t len = text.size() - 1;
  // Blanks over what a longer previous line left on screen.
  if (len < FShown) text.append(FShown - len, ' ');
  FShown = len;
  std::fwrite(text.data(), 1, text.size(), FOut);
  std::fflush(FOut);
}

void TStatusEcho::ClearProgress() {
  if (!FOut || FShown == 0) return;
  const std::string blank = "\r" + std::string(FShown, ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), FOut);
  FShown = 0;
}

}  // namespace qor
