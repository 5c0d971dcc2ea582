#include "sender/Substitution.h"

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <vector>

#include "platform/Strings.h"

namespace qor {

namespace {

// The line as a stream of characters: the original text with values pushed in front of the
// rest whenever a marker is replaced. A value's segment stays on the stack (and its variable
// counts as being expanded) until a character beyond it is read, so a marker that closes at the
// very end of a value still sees that value's variable as active.
struct Segment {
  std::string_view Text;
  std::size_t Pos = 0;
  std::string Key;  // the variable whose value this is; empty for the line itself
  bool IsValue = false;
};

class LineStream {
 public:
  // Starts on a new line; the stack keeps its room from line to line.
  void Reset(std::string_view line) {
    FStack.clear();
    FDeep.clear();
    FKept.clear();
    FStack.push_back({line, 0, {}, false});
  }

  // Next character; false at the end of the line.
  bool Read(char& c) {
    while (!FStack.empty() && FStack.back().Pos >= FStack.back().Text.size()) Pop();
    if (FStack.empty()) return false;
    c = FStack.back().Text[FStack.back().Pos++];
    return true;
  }

  // The characters of the current segment up to its next "?" (none when that comes first).
  // Only a "?" can open a marker, and only the character after one can close it, so a run read
  // after anything but a "?" needs no look at each character.
  std::string_view TakeRun() {
    while (!FStack.empty() && FStack.back().Pos >= FStack.back().Text.size()) Pop();
    if (FStack.empty()) return {};
    Segment& top = FStack.back();
    std::size_t q = top.Text.find('?', top.Pos);
    if (q == std::string_view::npos) q = top.Text.size();
    std::string_view run = top.Text.substr(top.Pos, q - top.Pos);
    top.Pos = q;
    return run;
  }

  void AppendRest(std::string& out) {
    for (auto it = FStack.rbegin(); it != FStack.rend(); ++it) out.append(it->Text.substr(it->Pos));
    while (!FStack.empty()) Pop();
  }

  // Whether key's value is being read. The stack is mostly a few segments deep, where a scan
  // beats a set; values nested deeper are also kept in a set, so a check stays constant time.
  bool IsActive(const std::string& key) const {
    if (FStack.size() > kScanDepth) return FDeep.count(key) != 0;
    for (const Segment& s : FStack)
      if (s.IsValue && s.Key == key) return true;
    return false;
  }

  // A copy that lives as long as the line: a marked value's segment reads from it.
  std::string_view Keep(std::string text) { return FKept.emplace_back(std::move(text)); }

  void PushValue(std::string_view value, std::string key) {
    FStack.push_back({value, 0, std::move(key), true});
    if (FStack.size() == kScanDepth + 1) {
      for (const Segment& s : FStack)
        if (s.IsValue) FDeep.insert(s.Key);
    } else if (FStack.size() > kScanDepth + 1) {
      FDeep.insert(FStack.back().Key);
    }
  }

 private:
  static constexpr std::size_t kScanDepth = 16;

  void Pop() {
    if (FStack.size() == kScanDepth + 1)
      FDeep.clear();
    else if (FStack.size() > kScanDepth + 1 && FStack.back().IsValue)
      FDeep.erase(FStack.back().Key);
    FStack.pop_back();
  }

  std::vector<Segment> FStack;
  std::unordered_set<std::string> FDeep;  // the keys of the values, while the stack is deep
  std::deque<std::string> FKept;          // addresses stay put as it grows
};

}  // namespace

bool NeedsValueMark(std::string_view value) {
  if (!value.empty() && (value[0] == 'i' || value[0] == 'I')) return true;
  for (std::size_t p = value.find('<'); p != std::string_view::npos; p = value.find('<', p + 1))
    if (p + 1 < value.size() && (value[p + 1] == 'i' || value[p + 1] == 'I')) return true;
  return false;
}

std::string MarkValueTags(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 4);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if ((c == 'i' || c == 'I') && (i == 0 || value[i - 1] == '<')) out += kValueMark;
    out += c;
  }
  return out;
}

std::string RemoveValueMarks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i)
    if (!(line[i] == kValueMark && i + 1 < line.size() &&
          (line[i + 1] == 'i' || line[i + 1] == 'I')))
      out += line[i];
  return out;
}

std::string SubstituteLine(std::string_view line, const TVariableStore& vars,
                           TSubstitutionBudget& budget, bool markValues) {
  // Without a "<?" no marker can form: the common case costs one search.
  if (line.find("<?") == std::string_view::npos) return std::string(line);

  thread_local LineStream stream;  // one per thread, so its stack is not allocated per line
  stream.Reset(line);
  // out: the finished text, then the text read by the current search (from base on). The
  // finished text never holds "<?" or "?>", so every search can resume after it, looking back
  // only at its last character.
  std::string out;
  out.reserve(line.size());
  std::string key;
  for (;;) {
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(out.size());
    std::ptrdiff_t s = -2;  // position of the first "<?" in out; -2: none yet
    bool havePrev = base > 0;
    char prev = havePrev ? out.back() : '\0';
    char c;
    bool replaced = false;
    for (;;) {
      if (!(havePrev && prev == '?')) {
        const std::string_view run = stream.TakeRun();
        if (!run.empty()) {
          out.append(run);
          prev = run.back();
          havePrev = true;
          continue;
        }
      }
      if (!stream.Read(c)) break;
      out.push_back(c);
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(out.size()) - 2;
      if (havePrev && prev == '<' && c == '?' && s == -2) {
        s = at;
      } else if (havePrev && prev == '?' && c == '>') {
        if (s == -2) break;  // the first "?>" precedes every "<?": the line is finished
        // The name between "<?" and "?>", trimmed and upper-cased ("<?>" shares its "?": none).
        const std::size_t from = static_cast<std::size_t>(s + 2);
        key = TrimView(std::string_view(out).substr(from, std::max(from, std::size_t(at)) - from));
        for (char& k : key) k = UpCase(k);
        if (markValues) std::erase(key, kValueMark);  // a name a marked value helped to build
        // The marker leaves the text; a "<" that was the last finished character goes with it.
        out.resize(static_cast<std::size_t>(s));
        std::string_view value;
        if (!stream.IsActive(key) && vars.FindValue(key, value) && !value.empty()) {
          if (value.size() <= budget.RemainingBytes) {
            budget.RemainingBytes -= value.size();
            if (markValues && NeedsValueMark(value)) value = stream.Keep(MarkValueTags(value));
            stream.PushValue(value, std::move(key));
            key.clear();
          } else {
            budget.Exhausted = true;
          }
        }
        replaced = true;
        break;
      }
      prev = c;
      havePrev = true;
    }
    if (!replaced) {
      stream.AppendRest(out);
      return out;
    }
  }
}

}  // namespace qor
