// The inline-image rewrite of a merged template: which tags are rewritten, how, and which files
// the client is given, in which order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sender/FrmSendEMail.h"
#include "sender/InlineImages.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::TempDir;
namespace fs = std::filesystem;

TEST(EmbedImages, OnlyTheSourceOfEveryLocalImageChanges) {
  const TempDir temp{"embed"};
  const fs::path& dir = temp.path;
  for (const char* name : {"logo.gif", "b.gif", "Photo.GIF"})
    std::ofstream(dir / name, std::ios::binary) << "GIF89a";
  // A directory with an image's name exists on disk, so a mere existence check would wrongly
  // accept it.
  fs::create_directory(dir / "folder.gif");
  const std::string logo = (dir / "logo.gif").string(), b = (dir / "b.gif").string();

  struct Case {
    std::string line, want;
  } cases[] = {
      {"<p><img src=\"logo.gif\" width=\"120\" alt=\"Logo\"> Welcome</p>",
       "<p><img src=\"cid:IMAGE1\" width=\"120\" alt=\"Logo\"> Welcome</p>"},
      {"<img src=\"http://example.com/a.gif\">", "<img src=\"http://example.com/a.gif\">"},
      {"<img src=\"https://example.com/a.gif\">", "<img src=\"https://example.com/a.gif\">"},
      {"<img src=\"cid:logo.gif\">", "<img src=\"cid:logo.gif\">"},
      // Every tag of a line counts; a file named again shares its part.
      {"<IMG SRC='b.gif' STYLE=\"border:0; display:block\"/><img\tsrc=logo.gif>x",
       "<IMG SRC='cid:IMAGE2' STYLE=\"border:0; display:block\"/><img\tsrc=cid:IMAGE1>x"},
      {"<IMG SRC=missing.gif>", "<IMG SRC=missing.gif>"},
      {"<img src=\"folder.gif\">", "<img src=\"folder.gif\">"},  // only regular files
      {"<imgx src=\"b.gif\"><image src=\"b.gif\">", "<imgx src=\"b.gif\"><image src=\"b.gif\">"},
      // Found in the case the template wrote; data-src and alt are other attributes.
      {"<img alt=\"src=logo.gif\" data-src=\"b.gif\" src = \"Photo.GIF\">",
       "<img alt=\"src=logo.gif\" data-src=\"b.gif\" src = \"cid:IMAGE3\">"},
      // A tag goes on over the line's end; without a ">" before the page ends it is no tag.
      {"<img src=\"b.gif\"", "<img src=\"b.gif\""},
  };
  TfrmSendEMail f(nullptr);
  // Relative sources are looked up in the folder of this path; the template file itself is never
  // created.
  f.Run.Fields.TemplatePath = (dir / "tpl.htm").string();
  // All rows together form one page that is rewritten in a single pass, so the numbers run on from
  // row to row: logo.gif is met first and becomes IMAGE1, b.gif IMAGE2, Photo.GIF IMAGE3. The row
  // with the unclosed tag has to stay last, since its tag would otherwise run on into the next
  // row.
  for (auto& tc : cases) f.Run.Fields.TemplateLines.Add(tc.line);
  f.Run.EmbedImages();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(f.Run.Fields.TemplateLines[i], cases[i].want) << cases[i].line;
  // The files stand in the order of their numbers, each once, although logo.gif is used in two
  // rows. Sources that were left alone add nothing.
  const std::vector<std::string> want = {logo, b, (dir / "Photo.GIF").string()};
  EXPECT_EQ(f.Run.smtpClient.EmailImages().Lines, want);
}

TEST(EmbedImages, ATagSpreadOverLinesIsRewrittenInPlace) {
  const TempDir temp{"embedlines"};
  std::ofstream(temp.path / "a.gif", std::ios::binary) << "GIF89a";
  TfrmSendEMail f(nullptr);
  f.Run.Fields.TemplatePath = (temp.path / "tpl.htm").string();
  // The ">" inside the quoted alt text does not end the first tag; the one on the fourth line
  // does, and a second tag opens on that same line and closes on the fifth.
  f.Run.Fields.TemplateLines.Lines = {"<p><img", "   alt=\"x > y\"", "   src=\"a.gif\"",
                                      "  ></p><img src=\"a.gif\"", ">"};
  f.Run.EmbedImages();
  // Only the source values differ: the number of lines, the line breaks inside the tags and the
  // indentation stay as they were.
  const std::vector<std::string> want = {"<p><img", "   alt=\"x > y\"", "   src=\"cid:IMAGE1\"",
                                         "  ></p><img src=\"cid:IMAGE1\"", ">"};
  EXPECT_EQ(f.Run.Fields.TemplateLines.Lines, want);
  EXPECT_EQ(f.Run.smtpClient.EmailImages().Count(), 1u);
}

TEST(EmbedImages, SourceFoundInTheCurrentDirectoryByItsFileName) {
  const TempDir temp{"embedcwd"};
  const fs::path& dir = temp.path;
  std::ofstream(dir / "pic.gif", std::ios::binary) << "GIF89a";
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  TfrmSendEMail f(nullptr);
  // This folder does not exist, so the lookup beside the template fails and only the bare file
  // name, pic.gif, can still be found.
  f.Run.Fields.TemplatePath = "/nonexistent/tpl.htm";
  f.Run.Fields.TemplateLines.Add("<img src=\"C:/images/pic.gif\">");
  f.Run.EmbedImages();
  // Restored before the checks, because the current directory is shared by all tests in the
  // process.
  fs::current_path(old);
  EXPECT_EQ(f.Run.Fields.TemplateLines[0], "<img src=\"cid:IMAGE1\">");
  // The client is given the name the file was found under, relative to the current directory, and
  // not the path written in the tag.
  EXPECT_EQ(f.Run.smtpClient.EmailImages().Lines, std::vector<std::string>{"pic.gif"});
}

TEST(EmbedImages, MissingLocalSourcesAreNamedWithTheirLine) {
  TStringList lines;
  lines.Lines = {"<img src=\"gone.gif\">",
                 "<img src=\"cid:x\"><img src=\"data:image/gif;base64,R0\">",
                 "<img src=\"https://example.com/a.gif\"><img", "src='C:\\pics\\old.gif'>"};
  TfrmSendEMail f(nullptr);
  std::vector<std::pair<std::size_t, std::string>> seen;
  // Calls the function directly, with a callback that collects each local source it cannot find.
  // Sources starting with cid:, data: or https: are not reported.
  EmbedImages(lines, "/nonexistent/tpl.htm", f.Run.smtpClient,
              [&](std::size_t line, const std::string& src) { seen.emplace_back(line, src); });
  const std::vector<std::pair<std::size_t, std::string>> want = {{0, "gone.gif"},
                                                                 {3, "C:\\pics\\old.gif"}};
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(f.Run.smtpClient.EmailImages().Empty());
}
