// The one line shape of every warning, and its translation.
#include <gtest/gtest.h>

#include <map>

#include "sender/Warning.h"

namespace qor {
namespace {

struct Case {
  const char* Name;
  TWarning Warning;
  const char* Line;
};

const Case kCases[] = {
    {"CommandFileLine",
     {wpCommandFile, 3, "unknown command %1", {"SUBJET"}},
     "Warning: command file line 3: unknown command \"SUBJET\""},
    {"Parameter",
     {wpParameter, 2, "unknown switch %1", {"--eml"}},
     "Warning: parameter 2: unknown switch \"--eml\""},
    {"TemplateLineWithTwoArguments",
     {wpTemplate, 12, "%2 names no file: %1", {"logo.gif", "IMG"}},
     "Warning: template line 12: \"IMG\" names no file: \"logo.gif\""},
    {"RunWithoutPlace", {wpRun, 0, "nothing to say", {}}, "Warning: nothing to say"},
    {"MarkerPastTheArgumentsStays", {wpRun, 0, "100%2 of %1", {"x"}}, "Warning: 100%2 of \"x\""},
};

class WarningLine : public testing::TestWithParam<Case> {};

TEST_P(WarningLine, NamesTheInputAndWhereItStands) {
  EXPECT_EQ(FormatWarning(GetParam().Warning), GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WarningLine, testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.Name); });

TEST(WarningLine, EveryWordingGoesThroughTheTranslation) {
  const std::map<std::string, std::string> es = {
      {"Warning", "Aviso"},
      {"command file line %1", "linea %1 del fichero de ordenes"},
      {"unknown command %1", "orden desconocida %1"}};
  auto tr = [&](const std::string& t) {
    auto it = es.find(t);
    return it == es.end() ? t : it->second;
  };
  EXPECT_EQ(FormatWarning({wpCommandFile, 4, "unknown command %1", {"X"}}, tr),
            "Aviso: linea 4 del fichero de ordenes: orden desconocida \"X\"");
}

}  // namespace
}  // namespace qor
