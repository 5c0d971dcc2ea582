// The inline-image rewrite of a merged template: which tags are rewritten, how, and which files
// the client is given, in which order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sender/FrmSendEMail.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::TempDir;
namespace fs = std::filesystem;

TEST(EmbedImages, RewritesFirstLocalImageOfEachLine) {
  const TempDir temp{"embed"};
  const fs::path& dir = temp.path;
  for (const char* name : {"logo.gif", "b.gif", "Photo.GIF"})
    std::ofstream(dir / name, std::ios::binary) << "GIF89a";
  const std::string logo = (dir / "logo.gif").string();

  struct Case {
    std::string line, want;
  } cases[] = {
      {"<p><img src=\"logo.gif\" width=\"120\" alt=\"Logo\"> Welcome</p>",
       "<p><IMG SRC=\"cid:IMAGE1\" WIDTH = 120 ALT = LOGO> Welcome</p>"},
      {"<img src=\"http://example.com/a.gif\">", "<img src=\"http://example.com/a.gif\">"},
      {"<img src=\"https://example.com/a.gif\">", "<img src=\"https://example.com/a.gif\">"},
      {"<img src=\"cid:logo.gif\">", "<img src=\"cid:logo.gif\">"},
      // The same file again gets the next number.
      {"x<img src=\"logo.gif\">y", "x<IMG SRC=\"cid:IMAGE2\">y"},
      // Only the first tag of a line counts.
      {"<img src=\"logo.gif\"><img src=\"b.gif\">", "<IMG SRC=\"cid:IMAGE3\"><img src=\"b.gif\">"},
      {"<img src=\"b.gif\"", "<img src=\"b.gif\""},
      {"<IMG SRC=missing.gif>", "<IMG SRC=missing.gif>"},
      // Without "=", and found in the case the template wrote.
      {"<img src \"Photo.GIF\" border=0>", "<IMG SRC=\"cid:IMAGE4\" BORDER = 0>"},
      // A remote second source stays, upper-cased, in the rewritten tag.
      {"<img src=\"logo.gif\" src=\"http://a/b.gif\">",
       "<IMG SRC=\"cid:IMAGE5\" SRC=\"HTTP://A/B.GIF\">"},
  };
  TfrmSendEMail f(nullptr);
  f.Run.Fields.TemplatePath = (dir / "tpl.htm").string();
  for (auto& tc : cases) f.Run.Fields.TemplateLines.Add(tc.line);
  f.Run.EmbedImages();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(f.Run.Fields.TemplateLines[i], cases[i].want) << cases[i].line;
  const std::vector<std::string> want = {logo, logo, logo, (dir / "Photo.GIF").string(), logo};
  EXPECT_EQ(f.Run.smtpClient.EmailImages().Lines, want);
}

TEST(EmbedImages, SourceFoundInTheCurrentDirectoryByItsFileName) {
  const TempDir temp{"embedcwd"};
  const fs::path& dir = temp.path;
  std::ofstream(dir / "pic.gif", std::ios::binary) << "GIF89a";
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  TfrmSendEMail f(nullptr);
  f.Run.Fields.TemplatePath = "/nonexistent/tpl.htm";
  f.Run.Fields.TemplateLines.Add("<img src=\"C:/images/pic.gif\">");
  f.Run.EmbedImages();
  fs::current_path(old);
  EXPECT_EQ(f.Run.Fields.TemplateLines[0], "<IMG SRC=\"cid:IMAGE1\">");
  EXPECT_EQ(f.Run.smtpClient.EmailImages().Lines, std::vector<std::string>{"pic.gif"});
}
