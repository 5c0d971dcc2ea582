#include "sender/CommandReader.h"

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
    {"REPLYTO", &TCommandReader::CmdReplyTo},
    {"HEADER", &TCommandReader::CmdHeader},
    {"PRIORITY", &TCommandReader::CmdPriority},
    {"DSN", &TCommandReader::CmdDsn},
};

// A memo line as a warning shows it: trimmed, and cut when long.
std::string MemoLineShown(std::string_view line) {
  std::string shown = Trim(line);
  if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
  return shown;
}

// First character that is neither a space nor a control character; '\0' for a blank line.
char FirstVisible(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) > 32) return c;
  return '\0';
}

}  // namespace

void TCommandReader::ReadCommandFile() {
  Fields.InMemo = false;
  Fields.MemoText.clear();
  Budget = TSubstitutionBudget();
  FBudgetReported = false;
  FMissingBlocks.clear();
  FPastes.Detach();  // the fields may have been reset since the last run

  // No command changes the command file, so its lines can be read in place.
  std::size_t number = 0;
  std::string withoutNul;
  for (std::string_view line : Fields.CommandLines) {
    CurrentLine = ++number;
    if (line.find('\0') != std::string_view::npos) {
      // Mail cannot carry a NUL, and every later step would cut the value there unseen.
      withoutNul.assign(line);
      std::erase(withoutNul, '\0');
      line = withoutNul;
      Warn("the line holds a NUL byte, which mail cannot carry: it is left out");
    }
    if (Fields.InMemo && Fields.MemoVerbatim) {
      if (line == "<ENDMEMO>") {
        Tok.ParseTag(line);
        CmdEndMemo();
      } else {
        Fields.MemoText.append(ConvertOemChars(line)).append("\r\n");
      }
      continue;
    }
    char first = FirstVisible(line);
    if (first == '\0' || first == '#') continue;
    Tok.ParseTag(line);
    if (Tok.TokenCount == 0) WarnUnclosedTag(line, first);
    if (Tok.TokenCount > 0) {
      // Memo text from a program's data may hold a tag; it would add a recipient or change the
      // server unseen, so every one is named ("/STRICT" then refuses).
      if (Fields.InMemo && Tok.Tokens[0] != "ENDMEMO")
        Warn(
            "the memo line %1 is read as the command %2, not as memo text (<MEMO VERBATIM> "
            "keeps every line as written)",
            {MemoLineShown(line), Tok.Tokens[0]});
      DispatchCommand();
    } else if (Fields.InMemo) {
      Fields.MemoText.append(ConvertOemChars(line)).append("\\r\\n");
    }
  }

  CurrentLine = 0;
  Fields.CommandLines.Clear();  // before the pasted rows join the template
  FlushPastes();
  FPastes.Detach();
  if (!Fields.TemplateLines.Empty()) {
    RemoveTemplateCommands(Fields.TemplateLines);
    SubstituteVariables(Fields.TemplateLines);
  }
}

void TCommandReader::Warn(std::string text, std::vector<std::string> args) {
  if (!OnWarning) return;
  TWarning w;
  w.Place = wpCommandFile;
  w.Position = CurrentLine;
  w.Text = std::move(text);
  w.Args = std::move(args);
  OnWarning(w);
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
  Warn("unknown command %1, line ignored", {keyword});
}

void TCommandReader::WarnUnclosedTag(std::string_view line, char first) {
  // A "<" with no ">" after it: a tag cut short. In a memo only a line that begins with it, as a
  // command does: elsewhere it is the memo's own text ("prices < 10").
  const std::size_t open = line.find('<');
  if (open == std::string::npos || line.find('>', open) != std::string::npos) return;
  if (Fields.InMemo && first != '<') return;
  std::string shown = Trim(line.substr(open));
  if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
  Warn(Fields.InMemo ? "%1 has no closing \">\": read as memo text"
                     : "%1 has no closing \">\": line ignored",
       {shown});
}

}  // namespace qor
