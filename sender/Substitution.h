#pragma once
// Variable markers "<?name?>" in one template line.
#include <cstddef>
#include <string>
#include <string_view>

#include "sender/VariableStore.h"

namespace qor {

// How much value text substitution may still insert. One budget serves a whole command-file
// run, so nested values that double at every level cannot exhaust memory or time: 16 MiB is
// several times what a 100,000-row merge inserts, and a runaway template reaches it in a
// fraction of a second.
struct TSubstitutionBudget {
  static constexpr std::size_t kDefaultBytes = std::size_t(16) << 20;
  std::size_t RemainingBytes = kDefaultBytes;
  bool Exhausted = false;  // set once a value was left out for lack of budget
};

// The line with its markers replaced, as if by this loop: find the first "<?" (s) and the first
// "?>" (e) of the line; when s stands before e, the line becomes the text before s, the value of
// the variable named by the trimmed text between them (empty when not set), and the text after
// the "?>", and the search starts again at the start of the line. Values holding markers are
// therefore expanded in turn.
//
// Bounded on every input by two rules:
//  - cycle rule: a marker that closes inside the expansion of a variable's value and names that
//    same variable (directly, or through the variables it expanded into) is replaced by empty
//    text; other markers inside values are still expanded;
//  - budget: a value longer than budget.RemainingBytes is left out (replaced by empty text) and
//    budget.Exhausted is set; inserted values are subtracted from the budget.
// Work is linear in the length of the result plus the text scanned.
//
// markValues: each value goes in with MarkValueTags, so an IMG tag that a value brings into the
// page can be told from one the template wrote.
std::string SubstituteLine(std::string_view line, const TVariableStore& vars,
                           TSubstitutionBudget& budget, bool markValues = false);

// The mark a value's text carries where it could start the name of a tag.
constexpr char kValueMark = '\x01';
// value with kValueMark before each "i" or "I" that starts it or follows a "<": a value's
// "<img" then reads "<\x01img" (also when the "<" comes from the template or another value) and
// is never taken for a tag the template wrote. The text is unchanged when none is needed.
std::string MarkValueTags(std::string_view value);
bool NeedsValueMark(std::string_view value);
// line without the marks (each kValueMark before an "i" or "I").
std::string RemoveValueMarks(std::string_view line);

}  // namespace qor
