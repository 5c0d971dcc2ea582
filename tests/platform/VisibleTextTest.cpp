#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/VisibleText.h"

namespace qor {
namespace {

using enum TTerminalCharset;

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

// What a server or a command file may inject, as each kind of terminal gets it: a raw C1 byte
// reaches none that would obey it.
TEST(VisibleText, InjectedBytesReachEachTerminalShownAndNeverAsC1Controls) {
  struct {
    const char* what;
    std::string in;
    std::string pipe, utf8, printable, c1;
  } cases[] = {
      // 0x9B is CSI and 0x85 NEL to an 8-bit terminal, "›" and "…" in windows-1252.
      {"lone CSI",
       "\x9b"
       "2J",
       "\x9b"
       "2J",
       "\xe2\x80\xba"
       "2J",
       "\x9b"
       "2J",
       "\\x9b"
       "2J"},
      {"lone NEL", "a\x85z", "a\x85z", "a\xe2\x80\xa6z", "a\x85z", "a\\x85z"},
      {"every C1 byte windows-1252 names", "\x80\x8a\x9f", "\x80\x8a\x9f",
       "\xe2\x82\xac\xc5\xa0\xc5\xb8", "\x80\x8a\x9f", "\\x80\\x8a\\x9f"},
      // Undefined in windows-1252 and the UTF-8 form of a C1 control: escaped for every reader.
      {"undefined byte", "\x81", "\\x81", "\\x81", "\\x81", "\\x81"},
      {"UTF-8 CSI", "\xc2\x9b[2J", "\\xc2\\x9b[2J", "\\xc2\\x9b[2J", "\\xc2\\x9b[2J",
       "\\xc2\\x9b[2J"},
      {"ESC", "\x1b[31m", "\\x1b[31m", "\\x1b[31m", "\\x1b[31m", "\\x1b[31m"},
      // Letters: windows-1252 is converted for a UTF-8 terminal, UTF-8 stays there; in the C
      // locale a UTF-8 character whose continuation bytes are C1 values loses them to escapes.
      {"windows-1252 letter", "Caf\xe9", "Caf\xe9", "Caf\xc3\xa9", "Caf\xe9", "Caf\xe9"},
      {"UTF-8 letter", "f\xc3\xbcr", "f\xc3\xbcr", "f\xc3\xbcr", "f\xc3\xbcr", "f\xc3\xbcr"},
      {"UTF-8 letter at the end", "Caf\xc3\xa9", "Caf\xc3\xa9", "Caf\xc3\xa9", "Caf\xc3\xa9",
       "Caf\xc3\xa9"},
      {"UTF-8 quote", "\xe2\x80\x9cq", "\xe2\x80\x9cq", "\xe2\x80\x9cq", "\xe2\x80\x9cq",
       "\xe2\\x80\\x9cq"},
      // Not UTF-8 as a whole: all of it is windows-1252 for a UTF-8 terminal.
      {"mixed", "\x80 \xc3\xbc", "\x80 \xc3\xbc", "\xe2\x82\xac \xc3\x83\xc2\xbc", "\x80 \xc3\xbc",
       "\\x80 \xc3\xbc"},
      // Not UTF-8 either: an overlong CSI and a surrogate.
      {"overlong CSI", "\xe0\x82\x9b", "\xe0\x82\x9b", "\xc3\xa0\xe2\x80\x9a\xe2\x80\xba",
       "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
      {"surrogate", "\xed\xa0\x80", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac", "\xed\xa0\x80",
       "\xed\xa0\\x80"},
      // Every "\x" of the result is still an escape.
      {"backslash before C1", "\\\x9b", "\\\x9b", "\\\xe2\x80\xba", "\\\x9b", "\\\\x9b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TerminalText(c.in, NotATerminal), c.pipe);
    EXPECT_EQ(TerminalText(c.in, Utf8), c.utf8);
    EXPECT_EQ(TerminalText(c.in, HighPrintable), c.printable);
    EXPECT_EQ(TerminalText(c.in, C1Controls), c.c1);
  }
}

// The code points of s, or none when s is not UTF-8.
std::optional<std::u32string> DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : -1;
    if (n < 0 || i + n >= s.size()) return std::nullopt;
    char32_t cp = n == 0 ? c : c & (n == 1 ? 0x1F : 0x0F);
    for (int k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (t & 0x3F);
    }
    out += cp;
    i += n + 1;
  }
  return out;
}

// A control but TAB, on an 8-bit terminal or in UTF-8.
bool Control(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F);
}

TEST(VisibleText, NoPairOfBytesReachesATerminalAsAControl) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      const std::string c1 = TerminalText(in, C1Controls);
      for (const char ch : c1) {
        ASSERT_FALSE(Control(static_cast<unsigned char>(ch))) << a << " " << b;
      }
      const auto cps = DecodeUtf8(TerminalText(in, Utf8));
      ASSERT_TRUE(cps) << a << " " << b;
      for (const char32_t cp : *cps) ASSERT_FALSE(Control(cp)) << a << " " << b;
    }
}

TEST(VisibleText, TheLocaleNameTellsHowATerminalShowsHighBytes) {
  struct {
    const char* locale;
    TTerminalCharset want;
  } cases[] = {
      {"C", C1Controls},
      {"POSIX", C1Controls},
      {"en_US.ANSI_X3.4-1968", C1Controls},
      {"C.UTF-8", Utf8},
      {"en_US.utf8", Utf8},
      {"de_DE.UTF-8@euro", Utf8},
      {"UTF-8", Utf8},  // LC_CTYPE as macOS hands it on over ssh
      {"de_DE", C1Controls},
      {"de_DE@euro", C1Controls},
      {"fr_FR.ISO-8859-15", C1Controls},
      {"ja_JP.eucJP", C1Controls},
      {"th_TH.TIS-620", C1Controls},
      {"zh_TW.BIG5", C1Controls},  // no character of its own at 0x80 to 0x9F
      {"ru_RU.KOI8-R", HighPrintable},
      {"uk_UA.koi8u", HighPrintable},
      {"be_BY.CP1251", HighPrintable},
      {"he_IL.windows-1255", HighPrintable},
      {"kk_KZ.PT154", HighPrintable},
      {"zh_CN.GBK", HighPrintable},
      {"zh_CN.gb18030", HighPrintable},
      {"zh_HK.BIG5-HKSCS", HighPrintable},
      {"", C1Controls},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TerminalCharsetOfLocale(c.locale), c.want) << '"' << c.locale << '"';
}

// Sets or clears a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(VisibleText, ATerminalsEncodingComesFromTheFirstLocaleVariableSet) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  struct {
    const char *all, *ctype, *lang;
    TTerminalCharset want;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", Utf8},
      {"C", nullptr, "C.UTF-8", C1Controls},
      {"", "ru_RU.KOI8-R", "C.UTF-8", HighPrintable},  // an empty one does not count
      {nullptr, nullptr, nullptr, C1Controls},
  };
  const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (const auto& c : cases) {
    const ScopedEnv all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), lang("LANG", c.lang);
    EXPECT_EQ(TerminalCharsetAt(tty), c.want) << (c.lang ? c.lang : "-");
    EXPECT_EQ(TerminalCharsetAt(file), NotATerminal);
  }
  ::close(file);
  ::close(tty);
  ::close(master);
}

}  // namespace
}  // namespace qor
