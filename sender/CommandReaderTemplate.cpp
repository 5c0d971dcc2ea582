#include <vector>

#include "platform/Files.h"
#include "platform/Strings.h"
#include "sender/CommandReader.h"

namespace qor {

namespace {

const char kCommandStart[] = "<!--?";
const char kCommandEnd[] = "?-->";

}  // namespace

void TCommandReader::CmdTemplate() {
  // Several FILE attributes are fallbacks: only when none names a file is one missing.
  std::vector<std::string> missing;
  Tok.TokenCursor = 0;
  for (;;) {
    Tok.NextToken();
    if (Tok.CurrentToken().empty()) break;
    if (Tok.CurrentToken() == "FILE") {
      Tok.NextToken();
      std::string path = Trim(Tok.NextToken());
      if (FileExists(path)) {
        // Loading tokenizes the template's command lines, so the rest of this tag is gone.
        LoadTemplate(path);
        return;
      }
      missing.push_back(std::move(path));
    } else if (Tok.CurrentToken() != "=" && Tok.TokenCursor + 1 < Tok.TokenCount &&
               Tok.Tokens[Tok.TokenCursor + 1] == "=") {
      Warn("unknown attribute %1 of %2, ignored", {Tok.CurrentToken(), Tok.Tokens[0]});
    }
  }
  if (missing.empty()) Warn("TEMPLATE names no FILE: no template loaded");
  for (const std::string& path : missing)
    Warn("template file %1 does not exist: no template loaded", {path});
}

void TCommandReader::LoadTemplate(const std::string& path) {
  FPastes.Detach();  // rows queued for the old template go with it
  Fields.TemplateLines.Clear();
  TTextLines raw;
  raw.LoadFromFile(path);
  Fields.TemplatePath = path;
  const int codePage = DetectInputCodePage(raw, InputCharset);
  TStringList file;
  if (std::erase(raw.Text(), '\0') > 0)
    Warn("template file %1 holds NUL bytes, which mail cannot carry: they are left out", {path});
  file.SetText(raw.Text());
  raw.Clear();
  if (Fields.InputCodePage == 0) Fields.InputCodePage = codePage;
  // A page in the other code page than the command file is put into the command file's: a
  // character windows-1252 lacks becomes a character reference, which shows the same.
  if (codePage != 0 && codePage != Fields.InputCodePage)
    for (std::string& line : file) line = ConvertHtmlText(line, codePage, Fields.InputCodePage);

  // One pass into a new list instead of deleting lines in place, which would shift the rest of
  // the template once per block line.
  std::vector<std::string>& in = file.Lines;
  std::vector<std::string> kept;
  kept.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    std::string line = std::move(in[i]);
    if (line.find("&lt;?") != std::string::npos) line = UnescapeMarkers(line);
    if (ParseTemplateCommand(line) && UpperCase(Tok.NextToken()) == "BLOCK") {
      std::string name = Tok.NextToken();
      ++i;
      TStringList block;
      while (i < in.size()) {
        std::string inner = UnescapeMarkers(in[i]);  // inside a block every line is unescaped
        ++i;
        std::string command;
        if (ParseTemplateCommand(inner))
          command = UpperCase(Tok.NextToken());
        else
          block.Add(std::move(inner));
        if (command == "ENDBLOCK") break;
      }
      AddBlock(name, block);
      continue;
    }
    kept.push_back(std::move(line));
    ++i;
  }
  Fields.TemplateLines.Lines = std::move(kept);
}

std::string TCommandReader::UnescapeMarkers(std::string_view text) {
  return StringReplaceAll(StringReplaceAll(text, "&lt;?", "<?"), "?&gt;", "?>");
}

bool TCommandReader::ParseTemplateCommand(std::string_view line) {
  if (line.find(kCommandStart) == std::string_view::npos) return false;
  // The first five characters of the trimmed line are taken to be "<!--?", wherever it stands.
  std::string command = Trim(line);
  command.erase(0, 5);
  std::size_t end = command.find(kCommandEnd);
  if (end != std::string::npos) command.resize(end);
  Tok.Tokenize(Trim(command));
  Tok.TokenCursor = -1;
  return true;
}

void TCommandReader::CmdBlock() {
  Tok.TokenCursor = 0;
  std::string block = UpperCase(Trim(Tok.NextToken()));
  std::string paste = UpperCase(Trim(Tok.NextToken()));
  WarnBeyond(3);
  // Once per name: a merge of many rows would repeat it for every row.
  if (FindBlock(block) < 0 && FMissingBlocks.insert(block).second)
    Warn("block %1 is not in the template: nothing pasted", {block});
  PasteBlock(block, paste, Fields.TemplateLines);
}

void TCommandReader::PasteBlock(std::string_view blockName, std::string_view pasteName,
                                TStringList& lines) {
  TStringList rows;
  int b = FindBlock(blockName);
  if (b >= 0) {
    // The row takes the variables' values of this moment, made straight from the block's lines.
    const TStringList& block = Fields.Blocks[static_cast<std::size_t>(b)].Lines;
    rows.Lines.reserve(block.Count());
    for (const std::string& line : block)
      rows.Add(SubstituteLine(line, Fields.Variables, Budget, true));
    NoteBudget();
  }
  std::string marker = "<!--?PASTE" + std::string(pasteName) + "?-->";
  if (&lines == &Fields.TemplateLines) {
    if (!FPastes.IsAttachedTo(lines)) FPastes.Attach(lines);
    FPastes.Paste(marker, std::move(rows.Lines));
  } else {
    TPasteIndex once;
    once.Attach(lines);
    once.Paste(marker, std::move(rows.Lines));
    once.Flush();
  }
}

void TCommandReader::RemoveTemplateCommands(TStringList& lines) {
  if (FPastes.IsAttachedTo(lines)) {
    FPastes.Flush();
    FPastes.Detach();
  }
  // In place: a merged template of many rows is not held twice.
  std::erase_if(lines.Lines, [](const std::string& line) {
    std::size_t start = line.find(kCommandStart);
    std::size_t end = line.find(kCommandEnd);
    return start != std::string::npos && end != std::string::npos && end > start;
  });
}

void TCommandReader::SubstituteVariables(TStringList& lines) {
  if (FPastes.IsAttachedTo(lines)) {
    FPastes.Flush();
    FPastes.Detach();
  }
  // A line without "<?" holds no marker and stays as it is: no copy for it.
  for (std::string& line : lines)
    if (line.find("<?") != std::string::npos)
      line = SubstituteLine(line, Fields.Variables, Budget, true);
  NoteBudget();
}

void TCommandReader::NoteBudget() {
  if (!Budget.Exhausted || FBudgetReported) return;
  FBudgetReported = true;
  if (LogMessage)
    LogMessage("Template variables: substitution limit reached, some values were left out.");
}

}  // namespace qor
