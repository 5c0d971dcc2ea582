#pragma once
// Text from outside the program (server and proxy replies, command-file values, file names) on
// its way to a terminal, a log file or a window: control characters are shown as "\xHH", so a
// reply can neither drive the terminal nor forge log lines, and a reader can map each escape
// back to its byte.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qor {

// text with each control byte written as "\x" and two lower-case hex digits: C0 but TAB, DEL,
// the five bytes windows-1252 leaves undefined (which stand for C1 controls), and the UTF-8 form
// of a C1 control. A backslash before "x" becomes "\x5c", so every "\x" of the result is an
// escape. Other bytes pass unchanged.
std::string VisibleText(std::string_view text);

// How a terminal shows the bytes 0x80 to 0x9F, which are C1 controls to an 8-bit terminal
// unless its encoding makes characters of them.
enum class TTerminalCharset : std::uint8_t {
  NotATerminal,   // a pipe or a file: the program's own bytes go out unchanged
  Utf8,           // valid UTF-8 stays; other 8-bit text is taken as windows-1252 and converted
  HighPrintable,  // a code page whose 0x80 to 0x9F are characters or start one (CP1251, KOI8-R,
                  // GBK)
  C1Controls,     // C/POSIX, ASCII, ISO 8859, EUC and any encoding not known: 0x80 to 0x9F escaped
};

// The encoding a locale name (a value of LC_ALL, LC_CTYPE or LANG) gives a terminal.
TTerminalCharset TerminalCharsetOfLocale(std::string_view locale);

// The encoding of a terminal at fd, as the locale settings of the environment name it;
// NotATerminal when fd is none.
TTerminalCharset TerminalCharsetAt(int fd);

// Text already made visible, in the terminal's encoding (see TTerminalCharset). Every "\x" of
// the result is still an escape.
std::string InTerminalEncoding(std::string_view visible, TTerminalCharset charset);

// VisibleText for a terminal.
inline std::string TerminalText(std::string_view text, TTerminalCharset charset) {
  return InTerminalEncoding(VisibleText(text), charset);
}

// Writes text and a line feed to out, shown as out's terminal (if it is one) can take it.
void PutVisibleLine(std::FILE* out, std::string_view text);

}  // namespace qor
