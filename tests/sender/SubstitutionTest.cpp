#include <gtest/gtest.h>

#include <random>

#include "sender/Substitution.h"

using namespace qor;

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

std::string Subst(const std::string& line, const Vars& vars) {
  TVariableStore s;
  for (auto& [n, v] : vars) s.SetVariable(n, v);
  TSubstitutionBudget budget;
  return SubstituteLine(line, s, budget);
}

struct Case {
  const char* line;
  Vars vars;
  const char* want;
};

TEST(SubstituteVariables, Markers) {
  const Case cases[] = {
      {"<p>Dear <?CUSTOMER?>,</p>", {{"CUSTOMER", "Ann"}}, "<p>Dear Ann,</p>"},
      {"<?customer?>|<? CUSTOMER ?>", {{"CUSTOMER", "Ann"}}, "Ann|Ann"},
      {"<?xml version=\"1.0\"?><a>", {}, "<a>"},
      {"x <?UNSET?> y", {}, "x  y"},
      {"no markers", {{"A", "1"}}, "no markers"},
      // the first "?>" before the first "<?" ends all replacement in the line
      {"a ?> <?A?>", {{"A", "1"}}, "a ?> <?A?>"},
      {"<?A?> ?> <?A?>", {{"A", "1"}}, "1 ?> <?A?>"},
      // no "?>" at all
      {"<?A", {{"A", "1"}}, "<?A"},
      // "<?>" is a marker with an empty name
      {"x<?>y", {{"", "E"}}, "xEy"},
      // a value holding another marker is expanded in turn
      {"<?A?>", {{"A", "<?B?>"}, {"B", "b"}}, "b"},
      {"[<?A?>]", {{"A", "1<?B?>2<?C?>3"}, {"B", "b"}, {"C", "<?B?><?B?>"}}, "[1b2bb3]"},
      // markers can form across a value's edges, as a rescan from the line start would find them
      {"<<?A?>B?>", {{"A", "?"}, {"B", "b"}}, "b"},
      {"<?<?A?>?>", {{"A", "B"}, {"B", "b"}}, "?>"},
      {"<?A?>B?>", {{"A", "<?"}, {"B", "b"}}, "b"},
      // a value holding "?>" before any "<?" stops the line there
      {"<?A?><?B?>", {{"A", "?>"}, {"B", "b"}}, "?><?B?>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Subst(c.line, c.vars), c.want) << c.line;
}

// Cycle rule: a marker that closes inside the expansion of its own variable becomes empty text.
TEST(SubstituteVariables, CyclesStop) {
  const Case cases[] = {
      {"<?A?>", {{"A", "x<?A?>y"}}, "xy"},
      {"<?A?>", {{"A", "<?A?>"}}, ""},
      {"<?A?>|<?B?>", {{"A", "a<?B?>"}, {"B", "b<?A?>"}}, "ab|ba"},
      {"<?A?>", {{"A", "1<?B?>"}, {"B", "2<?C?>"}, {"C", "3<?A?><?D?>"}, {"D", "4"}}, "1234"},
      // the marker closes at the very end of the value
      {"<?A?>!", {{"A", "<?B?>"}, {"B", "<?A?>"}}, "!"},
      // siblings may use the same variable: only nesting is a cycle
      {"<?A?>", {{"A", "<?B?><?B?>"}, {"B", "b"}}, "bb"},
      // a marker straddling the end of a value and the line is not inside that value
      {"<?A?>A?>", {{"A", "x<?"}}, "xx<?"},
  };
  for (const auto& c : cases) EXPECT_EQ(Subst(c.line, c.vars), c.want) << c.line;
}

TEST(SubstituteVariables, CyclesStopInDeepNesting) {
  // Forty values each holding the next, the last one naming every variable again: only the
  // inactive ones, none here, may expand inside it.
  TVariableStore s;
  std::string want, last;
  for (int i = 0; i < 40; ++i) {
    const std::string next = i < 39 ? "<?V" + std::to_string(i + 1) + "?>" : "";
    s.SetVariable("V" + std::to_string(i), std::to_string(i) + "(" + next + ")");
    last += "<?V" + std::to_string(i) + "?>";
  }
  s.SetVariable("V39", "39[" + last + "]");
  for (int i = 0; i < 39; ++i) want += std::to_string(i) + "(";
  want += "39[]";
  for (int i = 0; i < 39; ++i) want += ")";
  TSubstitutionBudget budget;
  EXPECT_EQ(SubstituteLine("<?V0?>", s, budget), want);
  // Deep and shallow again in the same line: the state of one marker does not leak into the next.
  EXPECT_EQ(SubstituteLine("<?V0?>|<?V38?>", s, budget),
            want + "|" + SubstituteLine("<?V38?>", s, budget));
}

TEST(SubstituteVariables, BudgetBoundsNestedGrowth) {
  // Thirty levels that each double the text would make 2^30 copies.
  TVariableStore s;
  s.SetVariable("V0", "xxxxxxxx");
  for (int i = 1; i <= 30; ++i) {
    std::string prev = "<?V" + std::to_string(i - 1) + "?>";
    s.SetVariable("V" + std::to_string(i), prev + prev);
  }
  TSubstitutionBudget budget;
  budget.RemainingBytes = 1 << 20;
  std::string out = SubstituteLine("<?V30?>", s, budget);
  EXPECT_TRUE(budget.Exhausted);
  EXPECT_LE(out.size(), std::size_t(1) << 20);
  EXPECT_GT(out.size(), std::size_t(1) << 18);  // values count with their nested markers
}

// The line loop as written, with a cap, for comparison on inputs where it ends by itself.
std::string LiteralLoop(std::string line, const TVariableStore& s, bool& ended) {
  for (int n = 0; n < 200 && line.size() < 5000; ++n) {
    std::size_t b = line.find("<?"), e = line.find("?>");
    if (b == std::string::npos || e == std::string::npos || b >= e) {
      ended = true;
      return line;
    }
    std::string name = e > b + 2 ? line.substr(b + 2, e - b - 2) : "";
    line = line.substr(0, b) + s.GetVariable(name) + line.substr(e + 2);
  }
  ended = false;
  return line;
}

TEST(SubstituteVariables, AgreesWithRescanWheneverThatEnds) {
  std::mt19937 rng(11);
  const char alphabet[] = "<?>AB ";
  auto random = [&](int max) {
    std::string r;
    for (int n = static_cast<int>(rng() % (max + 1)); n > 0; --n) r += alphabet[rng() % 6];
    return r;
  };
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    TVariableStore s;
    s.SetVariable("A", random(6));
    s.SetVariable("B", random(6));
    std::string line = random(12);
    bool ended = false;
    std::string want = LiteralLoop(line, s, ended);
    if (!ended) continue;
    ++compared;
    TSubstitutionBudget budget;
    ASSERT_EQ(SubstituteLine(line, s, budget), want)
        << "line '" << line << "' A='" << s.GetVariable("A") << "' B='" << s.GetVariable("B")
        << "'";
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
