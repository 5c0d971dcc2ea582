/*
 * Echoes log lines and a self-overwriting progress line to one stream. FShown remembers how many
 * bytes of progress text are on screen, so that a log line or a shorter progress text can blank
 * them first. A failed write drops the stream, after which each call returns at once.
 */
#include "sender/StatusEcho.h"

#include "platform/VisibleText.h"
#include "sender/SendProgress.h"

namespace qor {

void TStatusEcho::Enable(std::FILE* out) {
  FOut = out;
  FCharset = out ? TerminalCharsetAt(::fileno(out)) : TTerminalCharset::NotATerminal;
  FTerminal = FCharset != TTerminalCharset::NotATerminal;
}

void TStatusEcho::CheckWritten() {
  if (FOut && (std::fflush(FOut) != 0 || std::ferror(FOut))) {
    std::clearerr(FOut);
    FOut = nullptr;
    FShown = 0;
  }
}

void TStatusEcho::Line(const std::string& text) {
  if (!FOut) return;
  ClearProgress();
  const std::string shown = InTerminalEncoding(text, FCharset);
  std::fwrite(shown.data(), 1, shown.size(), FOut);
  std::fputc('\n', FOut);
  CheckWritten();
}

void TStatusEcho::Progress(const TSendProgress& progress) {
  if (!FOut || !FTerminal) return;
  // The carriage return is left out of len. After 20 bytes, a text of 15 gets five blanks and
  // FShown becomes 15.
  std::string text = "\r" + progress.Text();
  const std::size_t len = text.size() - 1;
  // Blanks over what a longer previous line left on screen.
  if (len < FShown) text.append(FShown - len, ' ');
  FShown = len;
  std::fwrite(text.data(), 1, text.size(), FOut);
  CheckWritten();
}

// Does not flush; in Line the blanks go out with the text that follows them.
void TStatusEcho::ClearProgress() {
  if (!FOut || FShown == 0) return;
  const std::string blank = "\r" + std::string(FShown, ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), FOut);
  FShown = 0;
}

}  // namespace qor
