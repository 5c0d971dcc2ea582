#pragma once
// The command-file language: the line loop, the message commands, the variable store access and
// the template engine, working on the send window's message fields and token state.
//
// Use: the window owns one TMessageFields, one TTokenState and one TCommandReader over them,
// sets the host hooks and OemChars, and for a run does
//     Fields.Reset();
//     Fields.CommandLines.LoadFromFile(path);   // when a file exists at path
//     Reader.ReadCommandFile();
// after which the fields hold the message (TemplateLines merged) and FreeBlocks() releases the
// template blocks at the end of the start-up.
//
// Nothing here throws for malformed command-file input, which is passed over as the command
// language says; every input passed over or not honoured is told through OnWarning with its line
// number, and a missing attachment also through ReportProblem. Loading a template file that exists
// but cannot be read throws EInOutError out of ReadCommandFile.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sender/InputCharset.h"
#include "sender/MessageFields.h"
#include "sender/PasteIndex.h"
#include "sender/Substitution.h"
#include "sender/Tokenizer.h"
#include "sender/Warning.h"

namespace qor {

class TCommandReader {
 public:
  TCommandReader(TMessageFields& fields, TTokenState& tokens) : Fields(fields), Tok(tokens) {}
  TCommandReader(const TCommandReader&) = delete;
  TCommandReader& operator=(const TCommandReader&) = delete;

  // Host hooks, called only when assigned. ReportProblem: a message box, or a process-log line
  // under /NOERROR; LogMessage: a process-log line.
  std::function<void(const std::string&)> ReportProblem;
  std::function<void(const std::string&)> LogMessage;
  // An input that the run ignores or cannot honour (place and line filled in).
  std::function<void(const TWarning&)> OnWarning;
  bool OemChars = false;  // configuration key OemChars: DOS accented letters in the input
  TInputCharset InputCharset = icAuto;  // configuration key InputCharset: how templates are read

  TMessageFields& Fields;
  TTokenState& Tok;

  // --- line loop and dispatch (CommandReader.cpp) ---
  // Walks Fields.CommandLines: skips blank and "#" lines, executes lines with
  // a tag of at least one token, collects other lines while a memo is open, then releases
  // CommandLines (it is left empty). Afterwards, when
  // TemplateLines holds lines: RemoveTemplateCommands, then SubstituteVariables over them.
  void ReadCommandFile();
  // Calls the handler of the first token (exact, upper-case keywords); unknown ones do nothing.
  void DispatchCommand();
  // The command-file line being read, from 1; 0 outside ReadCommandFile.
  std::size_t CurrentLine = 0;
  // Raises OnWarning about the current command-file line: text (English, "%1"... for args).
  void Warn(std::string text, std::vector<std::string> args = {});
  std::string ConvertOemChars(std::string_view text) const {
    return qor::ConvertOemChars(text, OemChars);
  }

  // --- message commands (CommandReaderMessage.cpp); each works on the current tokens ---
  void CmdFrom();        // NAME, EMAIL
  void CmdTo();          // NAME, EMAIL: adds one To entry
  void CmdCc();          // same for Cc
  void CmdBcc();         // same for Bcc
  void CmdSubject();     // CONTENT or BODY
  void CmdMessage();     // CONTENT or BODY: adds a body line; FILE: adds a file's lines
  void CmdAttachment();  // FILE: adds an existing file, else "File: <path> Does not exist"
  void CmdEmail();       // TYPE=TEXT|HTML, CONFIRM=Y|1|S
  void CmdVar();         // <VAR name=value>, positional; ESCAPE=HTML after it
  // Whether the tokens from slot on say ESCAPE=HTML (another value warns).
  bool EscapeHtmlAt(int slot);
  void CmdMemo();  // <MEMO>, <MEMO name>, either with VERBATIM after it
  void CmdEndMemo();
  void CmdCfgEmail();  // HOST, PORT, AUTHTYPE, AUTHUSER, AUTHPASS, USESSL, TYPESSL
  void CmdReplyTo();   // NAME, EMAIL: adds Reply-To mailboxes, read as TO reads them
  // NAME, VALUE: adds a header line; a name that is no field name, one the header builder
  // writes itself, or a value holding a line break or NUL is refused with a warning.
  void CmdHeader();
  void CmdPriority();  // VALUE=HIGHEST|HIGH|NORMAL|LOW|LOWEST
  void CmdDsn();       // NOTIFY=NEVER|SUCCESS,FAILURE,DELAY, RET=FULL|HDRS, ENVID=text
  // Turns MemoText ("\r\n" as 4 literal characters between lines) into the variable
  // MemoVariable (lines joined by "<BR>") or into one MessageLines entry (lines joined and ended
  // by CR LF).
  void FinishMemo();
  // The lines of a MESSAGE FILE, read as command files are and put into Fields.InputCodePage.
  void AddMessageFile(const std::string& path);

  int FindVariable(std::string_view name) const { return Fields.Variables.FindVariable(name); }
  void SetVariable(std::string_view name, std::string_view value) {
    Fields.Variables.SetVariable(name, value);
  }
  std::string GetVariable(std::string_view name) const {
    return Fields.Variables.GetVariable(name);
  }

  // --- template engine (CommandReaderTemplate.cpp) ---
  void CmdTemplate();  // loads the first existing file named by a FILE attribute
  void CmdBlock();     // <BLOCK block paste>: PasteBlock(block, paste, TemplateLines)
  // Loads path into TemplateLines, unescapes markers and moves blocks into Blocks. The file is
  // read as InputCharset says and put into Fields.InputCodePage (which it decides while that is
  // still open).
  void LoadTemplate(const std::string& path);
  static std::string UnescapeMarkers(std::string_view text);  // "&lt;?" -> "<?", "?&gt;" -> "?>"
  // False when line holds no "<!--?"; else tokenizes its command and sets TokenCursor to -1.
  bool ParseTemplateCommand(std::string_view line);
  void AddBlock(std::string_view name, const TStringList& lines) {
    Fields.Blocks.AddBlock(name, lines);
  }
  int FindBlock(std::string_view name) const { return Fields.Blocks.FindBlock(name); }
  void FreeBlocks() { Fields.Blocks.FreeBlocks(); }
  // Inserts a substituted copy of block N just before the first "<!--?PASTE P?-->" line of L.
  // Rows pasted into Fields.TemplateLines are queued and reach the list at FlushPastes (done by
  // ReadCommandFile before its end processing); pastes into any other list land at once.
  void PasteBlock(std::string_view blockName, std::string_view pasteName, TStringList& lines);
  void FlushPastes() { FPastes.Flush(); }
  // Deletes every line whose first "?-->" stands after its first "<!--?".
  void RemoveTemplateCommands(TStringList& lines);
  // Replaces the variable markers of every line (see SubstituteLine for the bounding rules).
  void SubstituteVariables(TStringList& lines);

  // What substitution may still insert during this run; reset by ReadCommandFile.
  TSubstitutionBudget Budget;

 private:
  template <typename Apply>
  void ScanAttributes(std::initializer_list<std::string_view> names, Apply apply);
  // TO, CC or BCC: the mailboxes of EMAIL ("," or ";" between them, "Name <addr>" and quoted
  // names allowed), the first named by NAME unless it has a name; what is not a mailbox is
  // skipped with a warning.
  // field, when given, gets the entries as the process log shows them.
  void AddRecipient(const char* command, std::string* field, std::vector<TParsedAddress>& list);
  // A tag begun with "<" and never closed on its line (first: the line's first visible byte).
  void WarnUnclosedTag(std::string_view line, char first);
  // Tokens of the current tag that a scan left unread (used[i] false): unknown NAME=value
  // attributes, stray words, what follows an empty value (from slot end on).
  void WarnUnread(const std::vector<char>& used, int end);
  // Tokens of a positional command from slot slots on, which it never reads.
  void WarnBeyond(int slots);
  void NoteBudget();

  TPasteIndex FPastes;
  bool FBudgetReported = false;
  std::set<std::string> FMissingBlocks;  // BLOCK names already warned about
};

}  // namespace qor
