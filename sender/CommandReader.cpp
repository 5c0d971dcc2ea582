#include "sender/CommandReader.h"

#include <cctype>
#include <string_view>

#include "platform/Strings.h"

namespace qor {

namespace {

struct Keyword {
  std::string_view Name;  // its length is known, so most keywords differ without a comparison
  void (TCommandReader::*Handler)();
};

// Compared in this order; the first match wins.
const Keyword kKeywords[] = {
    {"FROM", &TCommandReader::CmdFrom},
    {"TO", &TCommandReader::CmdTo},
    {"CC", &TCommandReader::CmdCc},
    {"BCC", &TCommandReader::CmdBcc},
    {"SUBJECT", &TCommandReader::CmdSubject},
    {"MESSAGE", &TCommandReader::CmdMessage},
    {"ATTACHMENT", &TCommandReader::CmdAttachment},
    {"EMAIL", &TCommandReader::CmdEmail},
    {"TEMPLATE", &TCommandReader::CmdTemplate},
    {"VAR", &TCommandReader::CmdVar},
    {"MEMO", &TCommandReader::CmdMemo},
    {"ENDMEMO", &TCommandReader::CmdEndMemo},
    {"BLOCK", &TCommandReader::CmdBlock},
    {"CFGEMAIL", &TCommandReader::CmdCfgEmail},
};

// First character that is neither a space nor a control character; '\0' for a blank line.
char FirstVisible(const std::string& line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) > 32) return c;
  return '\0';
}

// Whether the line reads as a BLOCK command (a close guess is enough: it only sizes the room
// that the pasted rows get).
bool LooksLikeBlock(const std::string& line) {
  std::size_t i = line.find('<');
  if (i == std::string::npos) return false;
  while (++i < line.size() && static_cast<unsigned char>(line[i]) <= 32) {
  }
  return line.size() - i >= 5 && SameText(std::string_view(line).substr(i, 5), "BLOCK") &&
         (line.size() - i == 5 || !std::isalnum(static_cast<unsigned char>(line[i + 5])));
}

}  // namespace

void TCommandReader::ReadCommandFile() {
  Fields.InMemo = false;
  Fields.MemoText.clear();
  Budget = TSubstitutionBudget();
  BudgetReported = false;
  Warnings = 0;
  Pastes.Detach();  // the fields may have been reset since the last run

  const std::size_t count = Fields.CommandLines.Count();
  BlocksAhead = 0;
  for (const std::string& line : Fields.CommandLines) BlocksAhead += LooksLikeBlock(line);
  for (std::size_t i = 0; i < count && i < Fields.CommandLines.Count(); ++i) {
    const std::string& line = Fields.CommandLines[i];
    LineNumber = i + 1;
    char first = FirstVisible(line);
    if (first == '\0' || first == '#') continue;
    Tok.ParseTag(line);
    if (Tok.TokenCount > 0) {
      DispatchCommand();
    } else if (Fields.InMemo) {
      Fields.MemoText.append(ConvertOemChars(line)).append("\\r\\n");
    }
    // A line is read once: its memory serves the rows a merge pastes next. (A command may have
    // changed the list, so the line is looked up again.)
    if (i < Fields.CommandLines.Count()) std::string().swap(Fields.CommandLines[i]);
  }

  std::vector<std::string>().swap(Fields.CommandLines.Lines);
  FlushPastes();
  Pastes.Detach();
  if (!Fields.TemplateLines.Empty()) {
    RemoveTemplateCommands(Fields.TemplateLines);
    SubstituteVariables(Fields.TemplateLines);
  }
}

void TCommandReader::DispatchCommand() {
  if (Tok.TokenCount <= 0) return;
  const std::string& keyword = Tok.Tokens[0];
  for (const Keyword& k : kKeywords) {
    if (keyword == k.Name) {
      (this->*k.Handler)();
      return;
    }
  }
}

}  // namespace qor
