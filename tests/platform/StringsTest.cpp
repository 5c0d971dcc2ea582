/*
 * Checks the byte-level rules of the string helpers and the line lists. Trimming and case mapping
 * leave bytes above 127 alone, and number parsing falls back to a default on malformed input. Two
 * line readers, SplitLines and TTextLines, are run over the same texts and must agree. Saving is
 * compared with Text(), and its failures must surface as EInOutError.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Exception.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

using namespace qor;

TEST(Strings, TrimDropsControlAndBlankOnly) {
  // The blank between a and b stays; only the ends are trimmed.
  EXPECT_EQ(Trim(std::string("\x01\t a b \r\n\x1f", 10)), "a b");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // code 160 is not trimmed
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
}

TEST(Strings, CaseMappingIsAsciiOnly) {
  EXPECT_EQ(UpperCase("abz\xE9"), "ABZ\xE9");
  EXPECT_EQ(LowerCase("ABZ\xC9"), "abz\xC9");
  EXPECT_TRUE(SameText("SendMail", "SENDMAIL"));
}

TEST(Strings, StrToIntDef) {
  // The default 5 differs from every valid result, so a fallback is visible. Blanks, trailing
  // characters, a lone sign and overflow all take it.
  struct Case {
    const char* in;
    int def;
    int want;
  } cases[] = {{"0", 5, 0},  {"-1", 5, -1}, {"+7", 5, 7},          {"yes", 5, 5}, {"", 5, 5},
               {" 1", 5, 5}, {"1x", 5, 5},  {"99999999999", 5, 5}, {"-", 5, 5}};
  for (auto& c : cases) EXPECT_EQ(StrToIntDef(c.in, c.def), c.want) << c.in;
}

TEST(StringList, LoadsAnyLineEndAndSavesCrLf) {
  TStringList l;
  l.SetText("a\r\nb\nc\rd");
  EXPECT_EQ(l.Lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  // A final line end closes its line and opens no other: two ends make two lines, not three.
  l.SetText("a\r\n\r\n");
  EXPECT_EQ(l.Lines, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(l.Text(), "a\r\n\r\n");

  struct Case {
    const char* In;
    std::vector<std::string> Lines;
  } cases[] = {{"", {}},
               {"\r", {""}},
               {"\n\r", {"", ""}},
               {"\r\r\n", {"", ""}},
               {"x\r", {"x"}},
               {"x\ry\r\nz", {"x", "y", "z"}},
               {"no end", {"no end"}},
               {"a\n\nb\r\rc\r\n", {"a", "", "b", "", "c"}}};
  // The one-buffer form reads the same lines.
  auto viewed = [](std::string_view text) {
    // The views point into t, so the lines are copied before t goes.
    TTextLines t;
    t.SetText(text);
    std::vector<std::string> lines;
    for (std::string_view line : t) lines.emplace_back(line);
    EXPECT_EQ(t.Count(), lines.size());
    EXPECT_EQ(t.Empty(), lines.empty());
    return lines;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.In), c.Lines) << c.In;
    EXPECT_EQ(viewed(c.In), c.Lines) << c.In;
  }

  // Many lines of each ending: every one is found, and quickly (a search restarted from each
  // line to the far end of the text would take minutes here).
  for (const char* end : {"\r", "\n", "\r\n"}) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text.append("line").append(end);
    const std::vector<std::string> lines = SplitLines(text);
    // Stops here on a wrong count, as back() on an empty vector is undefined.
    ASSERT_EQ(lines.size(), 200000u) << end;
    EXPECT_EQ(lines.back(), "line");
    EXPECT_EQ(viewed(text), lines) << end;
  }
}

TEST(StringList, SavesEveryLineAcrossWriteBuffersAndReportsAFullDisk) {
  TStringList l;
  // Short lines that fill several buffers, one line longer than a buffer, then short ones.
  for (int i = 0; i < 30000; ++i) l.Add("row " + std::to_string(i));
  l.Add(std::string(std::size_t{200} * 1024, 'x'));
  l.Add("");
  l.Add("last");
  // The process id keeps parallel runs from sharing the file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("saved_" + std::to_string(::getpid()))).string();
  l.SaveToFile(path);
  std::ifstream f(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  EXPECT_EQ(saved, l.Text());

  try {
    // This Linux device opens normally but fails writes as a full disk does; the path further down
    // fails at opening.
    l.SaveToFile("/dev/full");
    ADD_FAILURE() << "a write that failed passed for a saved file";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write file"), std::string::npos);
  }
  EXPECT_THROW(l.SaveToFile("/nonexistent-dir/x"), EInOutError);
}
