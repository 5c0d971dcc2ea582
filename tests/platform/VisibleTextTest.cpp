#include <gtest/gtest.h>

#include "platform/VisibleText.h"

namespace qor {
namespace {

TEST(VisibleText, ControlBytesAreEscapedAndEverythingElsePasses) {
  struct {
    std::string in, want;
  } cases[] = {
      {"plain text, tab\there", "plain text, tab\there"},
      {std::string("\x1b]0;t\x07\x1b[2J\0end", 14), "\\x1b]0;t\\x07\\x1b[2J\\x00end"},
      {"cr\rlf\ndel\x7f", "cr\\x0dlf\\x0adel\\x7f"},
      // windows-1252 letters stay; the bytes it leaves undefined stand for C1 controls.
      {"Caf\xe9 \x80 \x81\x8d\x8f\x90\x9d", "Caf\xe9 \x80 \\x81\\x8d\\x8f\\x90\\x9d"},
      // UTF-8: letters stay, the C1 controls (U+0085, U+009B) do not.
      {"f\xc3\xbcr \xc2\x85\xc2\x9b[", "f\xc3\xbcr \\xc2\\x85\\xc2\\x9b["},
      // A backslash reads back unambiguously only where it could start an escape.
      {"C:\\dir\\xfile \\x1b", "C:\\dir\\x5cxfile \\x5cx1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.in), c.want) << c.want;
}

TEST(VisibleText, TerminalTextIsInTheTerminalsEncoding) {
  EXPECT_EQ(TerminalText("Caf\xe9 \x80 \x1b", true), "Caf\xc3\xa9 \xe2\x82\xac \\x1b");
  EXPECT_EQ(TerminalText("f\xc3\xbcr", true), "f\xc3\xbcr");  // already UTF-8
  EXPECT_EQ(TerminalText("Caf\xe9", false), "Caf\xe9");
}

}  // namespace
}  // namespace qor
