// The example the README shows first must keep working: examples/merge.txt over invoice.htm.
#include <gtest/gtest.h>

#include <filesystem>

#include "CommandReaderSupport.h"

using namespace qor;

namespace {

TEST(Examples, MergeFillsTheInvoice) {
  // Three steps up from the test data lead to the directory that holds examples/.
  const std::filesystem::path root =
      std::filesystem::path(QOR_TEST_DATA).parent_path().parent_path().parent_path();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root);  // the command file names its template relative to it
  test::ReaderFixture f;
  // Repeats the steps of Run() with lines loaded from a file. Reset has to come first, because it
  // empties CommandLines as well.
  f.Fields.Reset();
  f.Fields.CommandLines.LoadFromFile("examples/merge.txt");
  f.Reader.ReadCommandFile();
  // The current directory belongs to the whole process, so it is put back before the checks.
  std::filesystem::current_path(before);

  const TMessageFields& m = f.Fields;
  EXPECT_EQ(m.FromText, "\"Sales Desk\" <sales@example.com>");
  EXPECT_EQ(m.ToList, "\"Ann Smith\" <ann@example.com>");
  EXPECT_TRUE(m.HtmlMode);
  const std::string body = m.TemplateLines.Text();
  for (const char* want :
       {"<title>Invoice 1042</title>", "<p>Dear Ann Smith,</p>",
        "<p>thank you for your order.<BR>Please find the details below.<BR></p>",
        "<tr><td>Paper, A4, 500 sheets</td><td align=\"right\">10</td>",
        "<tr><td>Stapler</td><td align=\"right\">2</td><td align=\"right\">12.80</td></tr>",
        "<b>Total: 97.70</b>", "The Sales Desk"})
    EXPECT_NE(body.find(want), std::string::npos) << want;
  // Compares positions, so the item rows must also come out in this order.
  EXPECT_LT(body.find("Paper"), body.find("Toner"));
  EXPECT_LT(body.find("Toner"), body.find("Stapler"));
  // No placeholder mark may survive the merge, whether plain, inside an HTML comment or with its
  // bracket written as an entity.
  for (const char* gone : {"<?", "?>", "<!--?", "&lt;?"})
    EXPECT_EQ(body.find(gone), std::string::npos) << gone;
}

}  // namespace
