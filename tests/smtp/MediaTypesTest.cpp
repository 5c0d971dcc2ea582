// Content types from a table of media types: the fixture table, the system's own, and the parts
// of both clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "smtp/MediaTypes.h"
#include "support/Composer.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::TComposer;
using qor::test::TempDir;
using qor::test::THtmlComposer;

namespace {

const std::string kFixture = std::string(QOR_TEST_DATA) + "/mime.types";

// Every test of this program takes its content types from the fixture table, whatever the machine
// has installed; the tests of the system's table read that by name.
class FixtureMediaTypes : public ::testing::Environment {
 public:
  void SetUp() override { SetMediaTypesFileForTests(kFixture); }
};
const ::testing::Environment* const kFixtureTypes =
    ::testing::AddGlobalTestEnvironment(new FixtureMediaTypes);

struct TypeCase {
  const char* Name;
  const char* Want;
};

TEST(MediaTypes, TheFixtureTableNamesAPartByItsExtensionAndTheBuiltInListFillsTheGaps) {
  const TMediaTypes table = TMediaTypes::FromFile(kFixture);
  const TypeCase cases[] = {
      {"report.pdf", "application/pdf"},
      {"/srv/out/REPORT.Pdf", "application/pdf"},
      {"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"figures.csv", "text/csv"},                   // the comment after it is no extension
      {"drawing.svgz", "image/svg+xml"},             // a second extension on the line
      {"twice.dup", "application/x-first-listing"},  // the first listing stays
      {"odd.odd", "application/octet-stream"},       // the line names no type
      {"odd.odd2", "application/octet-stream"},      // nor does "/odd2"
      {"x.commented", "application/octet-stream"},   // a comment line
      {"logo.gif", "image/gif"},                     // not in the table: the built-in name
      {"photo.JPG", "image/jpeg"},
      {"page.htm", "text/html"},
      {"notes.text", "text/plain"},
      {"/srv/a.pdf/README", "application/octet-stream"},  // the dot is in the directory part
      {"trailingdot.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(PartContentType(c.Name, table), c.Want) << c.Name;
}

TEST(MediaTypes, LinesEndWithCrLfLfOrCrAndBlanksOfAnyKindSeparateTheWords) {
  const TMediaTypes table =
      TMediaTypes::FromText("a/crlf one\r\nb/lf two\nc/cr three\rd/tab\tfour\vfive\fsix");
  EXPECT_EQ(table.TypeOfExtension("one"), "a/crlf");
  EXPECT_EQ(table.TypeOfExtension("two"), "b/lf");
  EXPECT_EQ(table.TypeOfExtension("THREE"), "c/cr");
  for (const char* ext : {"four", "five", "six"}) EXPECT_EQ(table.TypeOfExtension(ext), "d/tab");
  EXPECT_EQ(table.TypeOfExtension(""), "");
}

TEST(MediaTypes, WithoutATableOnlyTheBuiltInNamesAreKnown) {
  const TMediaTypes none = TMediaTypes::FromFile(kFixture + ".missing");
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(PartContentType("logo.png", none), "application/octet-stream");
  EXPECT_EQ(PartContentType("page.HTML", none), "text/html");
}

TEST(MediaTypes, TheSystemTableNamesTheCommonTypesWhenItIsThere) {
  if (!std::filesystem::exists(kSystemMediaTypesFile)) GTEST_SKIP() << "no system table";
  const TMediaTypes system = TMediaTypes::FromFile(kSystemMediaTypesFile);
  const TypeCase cases[] = {
      {"a.pdf", "application/pdf"},
      {"a.PNG", "image/png"},
      {"a.csv", "text/csv"},
      {"a.zip", "application/zip"},
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"a.svg", "image/svg+xml"},
      {"a.json", "application/json"},
      {"a.htm", "text/html"},
      {"a.gif", "image/gif"},
      {"a.bmp", "image/bmp"},
      {"a.jpg", "image/jpeg"},
      {"a.txt", "text/plain"},
  };
  SetMediaTypesFileForTests("");  // what a run reads
  for (const TypeCase& c : cases) {
    EXPECT_EQ(PartContentType(c.Name, system), c.Want) << c.Name;
    EXPECT_EQ(PartContentType(c.Name), c.Want) << c.Name;
  }
  SetMediaTypesFileForTests(kFixture);
}

TEST(MediaTypes, ARunReadsTheTableAtItsFirstLookupAndKeepsIt) {
  TempDir dir{"mediatypes"};
  const std::string path = (dir.path / "mime.types").string();
  SetMediaTypesFileForTests(path);  // nothing there yet: nothing may have been read
  dir.File("mime.types", "application/x-first pdf\n");
  EXPECT_EQ(PartContentType("a.pdf"), "application/x-first");
  dir.File("mime.types", "application/x-second pdf\n");
  EXPECT_EQ(PartContentType("b.PDF"), "application/x-first");
  SetMediaTypesFileForTests(kFixture);
}

// The Content-Type line of the part for Name in a composed body.
std::string PartTypeLine(const std::vector<std::string>& body, const std::string& name) {
  for (std::size_t i = 1; i < body.size(); ++i)
    if (body[i] == "\tname=\"" + name + "\"") return body[i - 1];
  return "(no part for " + name + ")";
}

// The body of a message with report.pdf attached and logo.png attached (text) or inline (HTML),
// after Setup has seen the client.
std::vector<std::string> PartsBody(bool html, const std::function<void(TSmtpCli&)>& setup) {
  TempDir dir{"parttypes"};
  const std::string pdf = dir.File("report.pdf", "%PDF-1.4");
  const std::string png = dir.File("logo.png", "\x89PNG");
  if (!html) {
    TComposer c;
    c.SetEmailFiles(TStringList{pdf, png});
    setup(c);
    return c.Body();
  }
  THtmlComposer c;
  c.HtmlText = TStringList{"<p><IMG SRC=\"cid:IMAGE1\"></p>"};
  c.SetEmailImages(TStringList{png});
  c.SetEmailFiles(TStringList{pdf});
  setup(c);
  return c.Body();
}

TEST(PartTypes, AttachmentsAndInlineImagesOfBothClientsTakeTheTablesType) {
  for (bool html : {false, true}) {
    const std::vector<std::string> body = PartsBody(html, [](TSmtpCli&) {});
    EXPECT_EQ(PartTypeLine(body, "report.pdf"), "Content-Type: application/pdf;") << html;
    EXPECT_EQ(PartTypeLine(body, "logo.png"), "Content-Type: image/png;") << html;
  }
}

TEST(PartTypes, EitherTypeHandlerIsOfferedTheTablesTypeAndHasTheLastWord) {
  for (bool html : {false, true}) {
    for (bool extended : {false, true}) {
      std::vector<std::string> offered;
      const std::vector<std::string> body = PartsBody(html, [&](TSmtpCli& c) {
        auto choose = [&](const std::string& name, std::string& type) {
          offered.push_back(name + " " + type);
          type = "application/x-chosen";
        };
        if (extended)
          c.OnAttachContentTypeEh = [choose](TComponent*, int, const std::string& name,
                                             std::string& type,
                                             TSmtpEncoding&) { choose(name, type); };
        else
          c.OnAttachContentType = [choose](TComponent*, int, const std::string& name,
                                           std::string& type) { choose(name, type); };
      });
      std::sort(offered.begin(), offered.end());
      EXPECT_EQ(offered,
                (std::vector<std::string>{"logo.png image/png", "report.pdf application/pdf"}));
      EXPECT_EQ(PartTypeLine(body, "report.pdf"), "Content-Type: application/x-chosen;");
      EXPECT_EQ(PartTypeLine(body, "logo.png"), "Content-Type: application/x-chosen;");
    }
  }
}

}  // namespace
