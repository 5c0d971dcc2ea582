// The HTML message THtmlSmtpCli composes, produced exactly as the line pump would take it:
// process-header hook (inside the header build), header-line hook, then the get-data hook until
// the body says it is complete.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "platform/Clock.h"
#include "smtp/HtmlSmtpCli.h"
#include "smtp/MimeRandom.h"
#include "support/Composer.h"
#include "support/FixedClock.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::FixedClock;
using qor::test::TComposer;
using qor::test::TempDir;
using qor::test::THtmlComposer;
namespace fs = std::filesystem;

TEST(HtmlBody, ExactLinesWithImageAndAttachment) {
  FixedClock clock{7};
  TempDir dir{"htmlcompose"};
  THtmlComposer c;
  c.PlainText = TStringList{"Hi"};
  c.HtmlText = TStringList{"<p><IMG SRC=\"cid:IMAGE1\"></p>"};
  c.SetEmailImages(TStringList{dir.File("pic.png", "GIF89a")});
  c.SetEmailFiles(TStringList{dir.File("a.txt", "hello")});
  auto m = c.StableMessage();
  const std::string outer = c.OuterBoundary(), middle = c.MiddleBoundary(),
                    inner = c.InnerBoundary();

  auto ct =
      std::find_if(m.begin(), m.end(), [](auto& l) { return l.rfind("Content-Type", 0) == 0; });
  ASSERT_NE(ct, m.end());
  EXPECT_EQ(*ct, "Content-Type: multipart/mixed;");
  EXPECT_EQ(*(ct + 1), "\tboundary=\"" + outer + "\"");

  auto sep = std::find(m.begin(), m.end(), "");
  const std::vector<std::string> body(sep + 1, m.end());
  const std::vector<std::string> want = {
      "This is a multipart MIME formatted message.",
      "",
      "--" + outer,
      "Content-Type: multipart/related;",
      "\ttype=\"multipart/alternative\";",
      "\tboundary=\"" + middle + "\"",
      "",
      "--" + middle,
      "Content-Type: multipart/alternative;",
      "\tboundary=\"" + inner + "\"",
      "",
      "--" + inner,
      "Content-Type: text/plain; charset=\"iso-8859-1\"",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "Hi=0D=0A",
      "",
      "--" + inner,
      "Content-Type: text/html; charset=\"windows-1252\"",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "<p><IMG SRC=3D\"cid:IMAGE1\"></p>=0D=0A",
      "",
      "--" + inner + "--",
      "",
      // The PNG's type comes from the table of media types.
      "--" + middle,
      "Content-Type: image/png;",
      "\tname=\"pic.png\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: inline;",
      "\tfilename=\"pic.png\"",
      "Content-ID: <IMAGE1>",
      "",
      "R0lGODlh",
      "",
      "--" + middle + "--",
      "",
      "--" + outer,
      "Content-Type: text/plain;",
      "\tname=\"a.txt\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: attachment;",
      "\tfilename=\"a.txt\"",
      "X-File-ID: <FILE1>",
      "",
      "aGVsbG8=",
      "",
      "--" + outer + "--",
  };
  EXPECT_EQ(body, want);
}

// Each case: the boundary lines and part ids in order, boundaries written as O, M and I.
TEST(HtmlBody, StructureByImagesAndAttachments) {
  struct Case {
    int images, files;
    std::string contentType;
    std::vector<std::string> skeleton;
  } cases[] = {
      {0,
       0,
       "Content-Type: multipart/related; type=\"multipart/alternative\";",
       {"--O", "--M", "--M", "--M--", "--O--"}},
      {1,
       0,
       "Content-Type: multipart/related; type=\"multipart/alternative\";",
       {"--O", "--M", "--M", "--M--", "--O", "<IMAGE1>", "--O--"}},
      {0,
       1,
       "Content-Type: multipart/mixed;",
       {"--O", "--M", "--I", "--I", "--I--", "--M--", "--O", "<FILE1>", "--O--"}},
      {2,
       2,
       "Content-Type: multipart/mixed;",
       {"--O", "--M", "--I", "--I", "--I--", "--M", "<IMAGE1>", "--M", "<IMAGE2>", "--M--", "--O",
        "<FILE1>", "--O", "<FILE2>", "--O--"}},
  };
  for (auto& tc : cases) {
    TempDir dir{"htmlcompose"};
    THtmlComposer c;
    c.HtmlText = TStringList{"<p>x</p>"};
    TStringList images, files;
    for (int k = 1; k <= tc.images; ++k)
      images.Add(dir.File("i" + std::to_string(k) + ".gif", std::string(3000, char(k))));
    for (int k = 1; k <= tc.files; ++k) files.Add(dir.File("f" + std::to_string(k) + ".bin", "z"));
    c.SetEmailImages(images);
    c.SetEmailFiles(files);
    auto m = c.StableMessage();
    EXPECT_NE(std::find(m.begin(), m.end(), tc.contentType), m.end());
    const std::map<std::string, std::string> name = {
        {c.OuterBoundary(), "O"}, {c.MiddleBoundary(), "M"}, {c.InnerBoundary(), "I"}};
    std::vector<std::string> skeleton;
    auto sep = std::find(m.begin(), m.end(), "");
    for (auto it = sep + 1; it != m.end(); ++it) {
      const std::string& l = *it;
      if (l.rfind("--", 0) == 0) {
        // A closing line has two more dashes at its end, and the length check keeps a bare "----"
        // from counting as one. For "--X--" the length is 5, so substr(2, 1) leaves "X".
        const bool closing = l.size() > 4 && l.compare(l.size() - 2, 2, "--") == 0;
        auto b = name.find(l.substr(2, l.size() - 2 - (closing ? 2 : 0)));
        // A line that starts with dashes must be a known boundary. The file contents cannot cause
        // a false hit, because the base64 alphabet has no dash.
        ASSERT_NE(b, name.end()) << l;
        skeleton.push_back("--" + b->second + (closing ? "--" : ""));
      } else if (l.rfind("Content-ID: ", 0) == 0 || l.rfind("X-File-ID: ", 0) == 0) {
        skeleton.push_back(l.substr(l.find('<')));
      }
    }
    EXPECT_EQ(skeleton, tc.skeleton) << tc.images << " images, " << tc.files << " files";
    // A 3000-byte image needs more than one base64 chunk; the body must still close.
    EXPECT_EQ(m.back(), "--" + c.OuterBoundary() + "--");
  }
}

TEST(HtmlBody, BoundariesShareOnePrefixAndSuffix) {
  THtmlComposer c;
  c.StableMessage();
  const std::regex form(R"(----=_NextPart_000_([0-9A-F]{8})_([012])\.([0-9A-F]{8}))");
  std::smatch o, mm, i;
  const std::string outer = c.OuterBoundary(), middle = c.MiddleBoundary(),
                    inner = c.InnerBoundary();
  ASSERT_TRUE(std::regex_match(outer, o, form)) << outer;
  ASSERT_TRUE(std::regex_match(middle, mm, form)) << middle;
  ASSERT_TRUE(std::regex_match(inner, i, form)) << inner;
  EXPECT_EQ(o[2], "0");
  EXPECT_EQ(mm[2], "1");
  EXPECT_EQ(i[2], "2");
  EXPECT_EQ(o[1], mm[1]);
  EXPECT_EQ(o[1], i[1]);
  EXPECT_EQ(o[3], mm[3]);
  EXPECT_EQ(o[3], i[3]);
  // Every DATA request gets its own boundaries.
  c.StableMessage();
  EXPECT_NE(c.OuterBoundary(), outer);
}

TEST(HtmlBody, TextPartsAreQuotedPrintable) {
  struct Case {
    TStringList plain, html;
    std::vector<std::string> plainLines, htmlLines;
  } cases[] = {
      // An empty plain text: its part holds only its header.
      {{}, {"caf\xe9", "<b>x</b>"}, {}, {"caf=E9=0D=0A<b>x</b>=0D=0A"}},
      {{"a=b"},
       {std::string(80, 'x')},
       {"a=3Db=0D=0A"},
       {std::string(74, 'x') + "=", "xxxxxx=0D=0A"}},  // 75 characters with the soft break
  };
  for (auto& tc : cases) {
    THtmlComposer c;
    c.PlainText = tc.plain;
    c.HtmlText = tc.html;
    auto b = c.Body();
    ASSERT_EQ(b[0], "This is a multipart MIME formatted message.");
    auto plain = std::find(b.begin(), b.end(), "Content-Type: text/plain; charset=\"iso-8859-1\"");
    auto html = std::find(b.begin(), b.end(), "Content-Type: text/html; charset=\"windows-1252\"");
    ASSERT_NE(plain, b.end());
    ASSERT_NE(html, b.end());
    // Adding 3 skips the type, the encoding and the empty line. Going back 2 from the next part's
    // type leaves out its boundary and the empty line before it. For an empty text both ends meet
    // and the range is empty.
    EXPECT_EQ(std::vector<std::string>(plain + 3, html - 2), tc.plainLines);
    EXPECT_EQ(*(html - 2), "");
    // There are no attachments here, so the closing line of M ends the HTML part.
    auto end = std::find(html, b.end(), "--" + c.MiddleBoundary() + "--");
    ASSERT_NE(end, b.end());
    EXPECT_EQ(std::vector<std::string>(html + 3, end - 1), tc.htmlLines);
  }
}

// With the plain type set, the HTML composer must give line for line what the plain one gives,
// with and without an attachment. HtmlText is filled to show that the content type decides and not
// the presence of HTML. The fixed clock keeps the time equal in both messages.
TEST(HtmlBody, PlainModeIsThePlainMessage) {
  FixedClock clock{7};
  TempDir dir{"htmlcompose"};
  const std::string file = dir.File("r.pdf", std::string(2000, 'q'));
  for (bool withFile : {false, true}) {
    THtmlComposer h;
    h.SetContentType(smtpPlainText);
    h.PlainText = TStringList{"Line one", "caf\xe9"};
    h.HtmlText = TStringList{"<p>ignored</p>"};
    TComposer p;
    p.SetMailMessage(h.PlainText);
    if (withFile) {
      h.SetEmailFiles(TStringList{file});
      p.SetEmailFiles(TStringList{file});
    }
    EXPECT_EQ(h.StableMessage(), p.StableMessage()) << withFile;
  }
}

TEST(HtmlBody, PropertyWrites) {
  THtmlComposer c;
  EXPECT_EQ(c.ContentType(), smtpHtml);
  // The name is trimmed and put into lower case, and the code page follows it; 65001 is UTF-8.
  c.SetHtmlCharSet(" UTF-8 ");
  EXPECT_EQ(c.HtmlCharSet(), "utf-8");
  EXPECT_EQ(c.HtmlCodePage(), 65001);
  try {
    c.SetHtmlCharSet("no-such-charset");
    // Reached only if nothing was thrown; it fails the test and returns from it.
    FAIL();
  } catch (const SmtpException& e) {
    EXPECT_EQ(std::string(e.what()), "Charset \"no-such-charset\" is not supported");
  }
  // A refused charset does not leave the earlier utf-8 in place: the property is back at
  // windows-1252 after the exception.
  EXPECT_EQ(c.HtmlCharSet(), "windows-1252");
  TempDir dir{"htmlcompose"};
  const std::string ok = dir.File("ok.gif", "1");
  const std::string missing = (dir.path / "missing.gif").string();
  try {
    // The order matters: the good name comes before the missing one, so the check at the end shows
    // that names accepted before the exception stay in the list, trimmed, and that the empty entry
    // is dropped.
    c.SetEmailImages(TStringList{" " + ok + " ", "", missing});
    FAIL();
  } catch (const SmtpException& e) {
    EXPECT_EQ(std::string(e.what()), "File not found '" + missing + "'");
  }
  EXPECT_EQ(c.EmailImages().Lines, std::vector<std::string>{ok});
}

TEST(HtmlBody, CidSuffixAndEncodedName) {
  TempDir dir{"htmlcompose"};
  THtmlComposer c;
  c.HtmlImageCidSuffix = "@x";
  // With 8-bit characters off, the é of the name has to be encoded: as an encoded word in the name
  // parameter, where it becomes =E9 and the dot =2E, and in percent form as %E9 in the filename
  // parameter.
  c.Allow8bitChars = false;
  c.SetEmailImages(TStringList{dir.File("caf\xe9.gif", "x")});
  auto b = c.Body();
  EXPECT_NE(std::find(b.begin(), b.end(), "Content-ID: <IMAGE1@x>"), b.end());
  EXPECT_NE(std::find(b.begin(), b.end(), "Content-Type: image/gif;"), b.end());
  EXPECT_NE(std::find(b.begin(), b.end(), "\tname=\"=?iso-8859-1?Q?caf=E9=2Egif?=\""), b.end());
  // The filename parameter in the form every reader decodes.
  EXPECT_NE(std::find(b.begin(), b.end(), "\tfilename*=iso-8859-1''caf%E9.gif"), b.end());
}

TEST(HtmlBody, OnGetDataSeesEveryLineButTextAndTheEnd) {
  THtmlComposer c;
  c.PlainText = TStringList{"plain"};
  c.HtmlText = TStringList{"<p>html</p>"};
  std::vector<std::string> seen;
  bool endSeen = false;
  // The hook gets a writable buffer, and what it leaves there goes into the message. The line is
  // recorded before it is changed, so seen holds the original. The new text is shorter than the
  // preamble it replaces, so it fits.
  c.OnGetData = [&](TComponent*, int, char* line, int, bool& more) {
    if (!more) endSeen = true;
    seen.push_back(line);
    if (seen.size() == 1) std::strcpy(line, "Changed preamble");
  };
  auto b = c.Body();
  EXPECT_EQ(b[0], "Changed preamble");
  EXPECT_TRUE(endSeen);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "plain=0D=0A"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "<p>html</p>=0D=0A"), 0);
  // The end is announced by a call of its own, with more set to false, which adds no line to the
  // body; hence the plus one.
  EXPECT_EQ(seen.size(), b.size() - 2 + 1);  // all lines but the two text lines, plus the end
}
