#pragma once
// Text from outside the program (server and proxy replies, command-file values, file names) on
// its way to a terminal, a log file or a window: control characters are shown as "\xHH", so a
// reply can neither drive the terminal nor forge log lines, and a reader can map each escape
// back to its byte.
#include <string>
#include <string_view>

namespace qor {

// text with each control byte written as "\x" and two lower-case hex digits: C0 but TAB, DEL,
// the five bytes windows-1252 leaves undefined (which stand for C1 controls), and the UTF-8 form
// of a C1 control. A backslash before "x" becomes "\x5c", so every "\x" of the result is an
// escape. Other bytes pass unchanged.
std::string VisibleText(std::string_view text);

// True when the terminal's encoding, as the locale settings of the environment name it, is
// UTF-8.
bool TerminalIsUtf8();

// Text already made visible, in the terminal's encoding: with utf8 set, 8-bit text that is not
// UTF-8 is taken as windows-1252 and written in UTF-8; otherwise it is returned as it is.
std::string InTerminalEncoding(std::string_view visible, bool utf8);

// VisibleText for a terminal.
inline std::string TerminalText(std::string_view text, bool utf8) {
  return InTerminalEncoding(VisibleText(text), utf8);
}

}  // namespace qor
