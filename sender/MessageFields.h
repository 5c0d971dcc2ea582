#pragma once
// The send window's record of the message: what the command file fills and the send driver
// copies into the SMTP client.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/StringList.h"
#include "sender/VariableStore.h"
#include "smtp/SmtpAddress.h"
#include "smtp/SmtpHeaderLines.h"

namespace qor {

// A repeatable block of a template: its name (upper-cased) and its lines.
struct TBlocks {
  std::string Name;
  TStringList Lines;
};

// The template blocks in order of definition. A name is only ever found at its first
// definition; a later template's blocks go behind the earlier ones.
class TBlockList {
 public:
  // Appends a block named UpperCase(name) with a copy of lines.
  void AddBlock(std::string_view name, const TStringList& lines);
  // Index of the first block whose Name equals UpperCase(name); -1 when there is none.
  int FindBlock(std::string_view name) const;
  void FreeBlocks();
  std::size_t Count() const { return FItems.size(); }
  const TBlocks& operator[](std::size_t i) const { return FItems[i]; }

 private:
  std::vector<TBlocks> FItems;
  std::unordered_map<std::string, int> FFirst;  // name -> first index, so a paste never scans
};

struct TMessageFields {
  std::string FromText;     // "Name", " <address>" or "Name" <address>
  std::string FromAddress;  // bare sender address as last written in FROM's EMAIL
  std::string ToList;       // entries joined by ";", as the process log shows them
  std::string CcList;
  std::string BccList;
  // The same recipients parsed, each a mailbox: what RCPT and the header lines take.
  std::vector<TParsedAddress> To, Cc, Bcc;
  std::vector<TParsedAddress> ReplyTo;  // REPLYTO's mailboxes
  std::vector<THeaderField> Headers;    // HEADER's lines, checked, in command order
  std::uint8_t Priority = 0;            // TSmtpPriority ordinal from PRIORITY; 0: none
  // DSN's delivery status notifications (RFC 3461): NOTIFY for every RCPT, RET and ENVID for
  // MAIL; empty: the configuration's defaults.
  std::string DsnNotify, DsnRet, DsnEnvid;
  std::string SubjectText;
  TStringList MessageLines;   // plain-text body, or the HTML body when no template is loaded
  TStringList TemplateLines;  // the HTML template, merged in place
  std::string TemplatePath;   // path of the template last loaded
  TStringList Attachments;    // attachment paths, in command order
  bool HtmlMode = false;
  bool ConfirmReceipt = false;
  TVariableStore Variables;
  TBlockList Blocks;
  bool InMemo = false;
  std::string MemoText;      // memo lines so far, each followed by the 4 characters "\r\n"
  std::string MemoVariable;  // variable receiving the memo; empty: the memo is body text
  // <MEMO VERBATIM>: every line up to a line that is exactly <ENDMEMO> is memo text, as written;
  // MemoText then holds the lines joined by real CR LF.
  bool MemoVerbatim = false;
  bool MemoEscapeHtml = false;  // <MEMO NAME ESCAPE=HTML>: the variable gets the text escaped
  TTextLines CommandLines;      // the command file, read line by line
  // The code page every text above is in: 65001 (UTF-8) or 1252; 0 while the files read so far
  // hold nothing but ASCII, which reads the same either way (the run is then windows-1252).
  int InputCodePage = 0;

  // Per-message server settings; the "not given" values leave the configuration alone.
  std::string CfgHost;
  std::string CfgPort;
  int CfgAuthType = -1;  // TSmtpAuthType ordinal 0..6, or -1
  std::string CfgAuthUser;
  std::string CfgAuthPass;
  bool CfgUseSsl = false;
  int CfgSslType = -1;  // TSmtpSslType ordinal 0..2, or -1

  // Every field to its reset value: texts empty, lists cleared, flags false, CfgAuthType and
  // CfgSslType -1. The per-run fields (TemplatePath, Attachments, Variables, Blocks,
  // CommandLines) are cleared too, which is the same thing since a run reads one command file.
  void Reset();
};

}  // namespace qor
