#include <algorithm>

#include "platform/Files.h"
#include "platform/Strings.h"
#include "sender/CommandReader.h"
#include "smtp/Charset.h"
#include "smtp/SmtpAddress.h"
#include "smtp/SmtpAuthTypes.h"
#include "smtp/SmtpDsn.h"
#include "smtp/SmtpHeaderLines.h"

namespace qor {

namespace {

// open + text + close, built by appending (GCC 12 warns falsely on literal + temporary).
std::string Enclose(std::string_view open, std::string_view text, std::string_view close) {
  std::string r;
  r.reserve(open.size() + text.size() + close.size());
  r.append(open).append(text).append(close);
  return r;
}

}  // namespace

// NAME=value attributes in any order, repeated or not: after a known name the next token (the
// "=", whatever it is) is passed over and the one after it is the value. Unknown tokens are
// passed over one at a time; an empty token ends the scan, so an empty value stops it too.
template <typename Apply>
void TCommandReader::ScanAttributes(std::initializer_list<std::string_view> names, Apply apply) {
  // Which slots the scan reads, so that what it passes over can be named.
  std::vector<char> used(static_cast<std::size_t>(Tok.TokenCount), 0);
  // The range check lets the scan mark its cursor without first asking whether a tag cut short has
  // that slot.
  auto use = [&](int slot) {
    if (slot >= 0 && slot < Tok.TokenCount) used[static_cast<std::size_t>(slot)] = 1;
  };
  // Slot 0 is the command keyword; with the cursor on it, the first NextToken yields slot 1. For
  // the tokens TO, EMAIL, =, x the scan marks slots 0 to 3 and nothing is reported.
  use(0);
  Tok.TokenCursor = 0;
  for (;;) {
    Tok.NextToken();
    const std::string& current = Tok.CurrentToken();
    for (std::string_view name : names) {
      if (current == name) {
        use(Tok.TokenCursor);
        if (Tok.NextToken() != "=" && !Tok.CurrentToken().empty())
          Warn("%1 of %2 has no equals sign: %3 is passed over and the value read after it",
               {std::string(name), Tok.Tokens[0], Tok.CurrentToken()});
        use(Tok.TokenCursor);
        const std::string& value = Tok.NextToken();
        use(Tok.TokenCursor);
        apply(name, value);
        // Leaves only the loop over names. The scan goes on after the value, so a repeated
        // attribute is applied again.
        break;
      }
    }
    // After a match the current token is the value, so an empty value is first applied and then
    // ends the scan.
    if (Tok.CurrentToken().empty()) break;
  }
  WarnUnread(used, Tok.TokenCursor);
}

// Sorts the unread slots into three kinds of warning. With TO FOO = x bar EMAIL = y, FOO is
// followed by "=" and is named as an unknown attribute, its "=" and x are skipped, and bar is left
// as a stray word.
void TCommandReader::WarnUnread(const std::vector<char>& used, int end) {
  const std::string& keyword = Tok.Tokens[0];
  const int stop = std::min(end, Tok.TokenCount);
  std::string stray;
  for (int i = 1; i < stop; ++i) {
    if (used[static_cast<std::size_t>(i)]) continue;
    if (i + 1 < stop && Tok.Tokens[i + 1] == "=" && Tok.Tokens[i] != "=") {
      Warn("unknown attribute %1 of %2, ignored", {Tok.Tokens[i], keyword});
      // Together with the loop's own ++i this moves three slots on, past the name, "=" and value.
      i += 2;  // its "=" and value
      continue;
    }
    if (!stray.empty()) stray += ' ';
    stray += Tok.Tokens[i];
  }
  if (!stray.empty())
    Warn("%1 of %2 ignored (a value with blanks, \"@\", \".\" or small letters goes in quotes)",
         {stray, keyword});
  // An empty value ends the scan: whatever stands after it is never applied.
  std::string rest;
  // Slot stop is the empty token itself, so the unread rest begins one later: in SUBJECT CONTENT =
  // (empty) BODY = x, stop is 3 and the rest is "BODY = x".
  for (int i = stop + 1; i < Tok.TokenCount; ++i) {
    if (!rest.empty()) rest += ' ';
    rest += Tok.Tokens[i];
  }
  if (!rest.empty()) Warn("%1 of %2 not read: it follows an empty value", {rest, keyword});
}

void TCommandReader::CmdFrom() {
  ScanAttributes({"NAME", "EMAIL"}, [&](std::string_view attr, const std::string& value) {
    if (attr == "NAME") {
      Fields.FromText = Enclose("\"", ConvertOemChars(Trim(value)), "\"");
    } else if (const std::vector<TAddressItem> items = ParseAddressList(value);
               items.size() == 1 && items[0].Kind == TAddressItem::aiMailbox &&
               items[0].Mailbox.DisplayName.empty()) {
      Fields.FromText += Enclose(" <", Trim(value), ">");
      Fields.FromAddress = value;  // as written, untrimmed
    } else {
      // The envelope sender goes into MAIL FROM: nothing but an address may reach it.
      Warn("EMAIL %1 of FROM is not a mailbox address, ignored", {Trim(value)});
    }
  });
}

namespace {

// A display name as the header can quote it.
std::string CleanName(std::string_view name) {
  std::string r = Trim(name);
  // AddRecipient puts the name between double quotes without escaping, so a quote or backslash in
  // it would upset the quoting, and a line break would split the entry.
  std::erase_if(r,
                [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 32; });
  return r;
}

// The log's form of one command's mailboxes, joined to what field holds, as it has always read.
void AppendLogEntry(std::string& field, const std::vector<TParsedAddress>& found) {
  std::string entry;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) entry += ";";
    if (!found[i].DisplayName.empty())
      entry += Enclose("\"", found[i].DisplayName, "\" ");
    else if (i == 0)
      entry += " ";
    entry += Enclose("<", found[i].Address, ">");
  }
  if (!Trim(field).empty())
    field += ";" + entry;
  else
    field = entry;
}

}  // namespace

void TCommandReader::AddRecipient(const char* command, std::string* field,
                                  std::vector<TParsedAddress>& list) {
  std::string name;
  std::vector<TParsedAddress> found;
  ScanAttributes({"NAME", "EMAIL"}, [&](std::string_view attr, const std::string& value) {
    if (attr == "NAME") {
      name = CleanName(ConvertOemChars(value));
      return;
    }
    // Every item is delivered or warned about: none is dropped in silence.
    for (TAddressItem& item : ParseAddressList(value)) {
      TParsedAddress& a = item.Mailbox;
      switch (item.Kind) {
        case TAddressItem::aiMailbox: break;
        case TAddressItem::aiNameAddress:
          Warn("%1 of %2 is read as the name %3 and the address %4 (write Name <address>)",
               {item.Text, command, a.DisplayName, a.Address});
          break;
        case TAddressItem::aiUnbalanced:
          Warn("%1 of %2 has a quote in its name that is never closed: sent to %3",
               {item.Text, command, a.Address});
          break;
        case TAddressItem::aiUnclosed:
          Warn("%1 of %2 has no closing \">\": skipped", {item.Text, command});
          continue;
        case TAddressItem::aiNotMailbox:
          Warn("%1 of %2 is not a mailbox, skipped", {item.Text, command});
          continue;
      }
      a.DisplayName = CleanName(ConvertOemChars(a.DisplayName));
      found.push_back(std::move(a));
    }
  });
  if (found.empty()) return;
  if (!name.empty() && found[0].DisplayName.empty()) found[0].DisplayName = name;
  if (field != nullptr) AppendLogEntry(*field, found);
  list.insert(list.end(), std::make_move_iterator(found.begin()),
              std::make_move_iterator(found.end()));
}

void TCommandReader::CmdTo() {
  AddRecipient("TO", &Fields.ToList, Fields.To);
}
void TCommandReader::CmdCc() {
  AddRecipient("CC", &Fields.CcList, Fields.Cc);
}
void TCommandReader::CmdBcc() {
  AddRecipient("BCC", &Fields.BccList, Fields.Bcc);
}
void TCommandReader::CmdReplyTo() {
  AddRecipient("REPLYTO", nullptr, Fields.ReplyTo);
}

void TCommandReader::CmdSubject() {
  ScanAttributes({"CONTENT", "BODY"}, [&](std::string_view, const std::string& value) {
    // Assigns, so the last CONTENT or BODY wins; in CmdMessage each one adds a line of its own.
    Fields.SubjectText = ConvertOemChars(Trim(value));
  });
}

void TCommandReader::CmdMessage() {
  ScanAttributes({"CONTENT", "BODY", "FILE"}, [&](std::string_view attr, const std::string& value) {
    if (attr == "FILE")
      AddMessageFile(Trim(value));
    else
      Fields.MessageLines.Add(Trim(ConvertOemChars(value)));
  });
}

void TCommandReader::AddMessageFile(const std::string& path) {
  if (!FileExists(path)) {
    Warn("message file %1 does not exist: the message goes without its text", {path});
    return;
  }
  TTextLines raw;
  try {
    raw.LoadFromFile(path);
  } catch (const std::exception& e) {
    Warn("message file %1 cannot be read (%2): the message goes without its text",
         {path, e.what()});
    return;
  }
  const int codePage = DetectInputCodePage(raw, InputCharset);
  if (Fields.InputCodePage == 0) Fields.InputCodePage = codePage;
  const bool convert = codePage != 0 && codePage != Fields.InputCodePage;
  bool lost = false;
  bool nul = false;
  for (std::string_view line : raw) {
    std::string text(line);
    nul = std::erase(text, '\0') > 0 || nul;
    if (convert) {
      const std::string written = std::move(text);
      text = ConvertCodePage(written, codePage, Fields.InputCodePage);
      // Only UTF-8 into windows-1252 can lose a character: it comes back as "?".
      lost = lost || (codePage == kCodePageUtf8 &&
                      ConvertCodePage(text, Fields.InputCodePage, codePage) != written);
    }
    Fields.MessageLines.Add(std::move(text));
  }
  if (nul)
    Warn("message file %1 holds NUL bytes, which mail cannot carry: they are left out", {path});
  if (lost)
    Warn(
        "message file %1 holds characters that windows-1252 lacks: they are sent as \"?\" "
        "(write the command file in UTF-8)",
        {path});
}

void TCommandReader::CmdAttachment() {
  ScanAttributes({"FILE"}, [&](std::string_view, const std::string& value) {
    std::string path = Trim(value);
    if (FileExists(path)) {
      Fields.Attachments.Add(path);
      return;
    }
    Warn("attachment %1 does not exist: the message goes without it", {path});
    if (ReportProblem) ReportProblem("File: " + path + " Does not exist");
  });
}

void TCommandReader::CmdEmail() {
  ScanAttributes({"TYPE", "CONFIRM"}, [&](std::string_view attr, const std::string& value) {
    std::string v = Trim(value);
    if (attr == "TYPE") {
      v = UpperCase(v);
      if (v == "TEXT") Fields.HtmlMode = false;
      if (v == "HTML") Fields.HtmlMode = true;
      if (v != "TEXT" && v != "HTML")
        Warn("TYPE %1 of EMAIL is neither TEXT nor HTML, ignored", {v});
    } else if (v == "Y" || v == "1" || v == "S") {  // exact: a quoted "y" does not count
      // CONFIRM can only switch the receipt on; other values leave the setting as it was.
      Fields.ConfirmReceipt = true;
    }
  });
}

void TCommandReader::CmdHeader() {
  std::string name;
  std::string value;
  ScanAttributes({"NAME", "VALUE"}, [&](std::string_view attr, const std::string& v) {
    if (attr == "NAME")
      name = Trim(v);
    else
      value = ConvertOemChars(Trim(v));
  });
  if (name.empty()) {
    Warn("HEADER names no NAME: no header line added");
  } else if (!IsFieldName(name)) {
    Warn(
        "%1 of HEADER is no header field name (printable ASCII without blanks or \":\"): no "
        "header line added",
        {name});
  } else if (IsBuilderOwnedField(name)) {
    // A second From or Content-Type would contradict the one the message has.
    Warn("%1 of HEADER is a field qorSendM writes itself: no header line added", {name});
  } else if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    // It would end the line and start another header, or the body, of the command file's making.
    Warn("the VALUE of HEADER %1 holds a line break or a NUL byte: no header line added", {name});
  } else {
    Fields.Headers.push_back({std::move(name), std::move(value)});
  }
}

void TCommandReader::CmdPriority() {
  static const char* const kLevels[] = {"HIGHEST", "HIGH", "NORMAL", "LOW", "LOWEST"};
  bool given = false;
  ScanAttributes({"VALUE"}, [&](std::string_view, const std::string& value) {
    given = true;
    const std::string v = UpperCase(Trim(value));
    for (std::size_t i = 0; i < std::size(kLevels); ++i) {
      if (v == kLevels[i]) {
        Fields.Priority = static_cast<std::uint8_t>(i + 1);  // the TSmtpPriority ordinals
        return;
      }
    }
    Warn("VALUE %1 of PRIORITY is not HIGHEST, HIGH, NORMAL, LOW or LOWEST, ignored", {v});
  });
  if (!given) Warn("PRIORITY names no VALUE, ignored");
}

namespace {

// Text as an HTML page shows it: customer data cannot open a tag or an entity there.
std::string HtmlEscaped(std::string_view text) {
  std::string r;
  for (const char c : text) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#39;"; break;
      default: r += c;
    }
  }
  return r;
}

}  // namespace

bool TCommandReader::EscapeHtmlAt(int slot) {
  if (slot + 2 >= Tok.TokenCount || Tok.Tokens[slot] != "ESCAPE" || Tok.Tokens[slot + 1] != "=")
    return false;
  if (Tok.Tokens[slot + 2] == "HTML") return true;
  Warn("ESCAPE %1 of %2 is not HTML, ignored", {Tok.Tokens[slot + 2], Tok.Tokens[0]});
  return false;
}

void TCommandReader::CmdVar() {
  Tok.TokenCursor = 0;
  std::string name = Tok.NextToken();
  Tok.NextToken();  // normally "="
  std::string value = ConvertOemChars(Tok.NextToken());
  // <VAR NAME="value" ESCAPE=HTML>: the value goes into the page as text.
  const bool escapeGiven = Tok.TokenCount > 4 && Tok.Tokens[4] == "ESCAPE";
  if (EscapeHtmlAt(4)) value = HtmlEscaped(value);
  SetVariable(name, value);
  WarnBeyond(escapeGiven ? 7 : 4);
}

void TCommandReader::WarnBeyond(int slots) {
  std::string rest;
  for (int i = slots; i < Tok.TokenCount; ++i) {
    if (!rest.empty()) rest += ' ';
    rest += Tok.Tokens[i];
  }
  if (!rest.empty())
    Warn("%1 of %2 ignored: it takes no more (a value with blanks goes in quotes)",
         {rest, Tok.Tokens[0]});
}

void TCommandReader::CmdMemo() {
  Fields.InMemo = true;
  Fields.MemoText.clear();
  Fields.MemoVariable.clear();
  // <MEMO>, <MEMO NOTE>, each with ESCAPE=HTML and VERBATIM after it, VERBATIM last.
  int words = Tok.TokenCount;
  Fields.MemoVerbatim = words > 1 && Tok.Tokens[words - 1] == "VERBATIM";
  if (Fields.MemoVerbatim) --words;
  int next = 1;
  if (next < words &&
      !(Tok.Tokens[next] == "ESCAPE" && next + 1 < words && Tok.Tokens[next + 1] == "="))
    Fields.MemoVariable = Tok.Tokens[next++];
  Fields.MemoEscapeHtml = false;
  if (next < words && Tok.Tokens[next] == "ESCAPE") {
    Fields.MemoEscapeHtml = EscapeHtmlAt(next);
    next += 3;
  }
  if (next < words) {
    WarnBeyond(next);
  } else if (Fields.MemoVerbatim && words + 1 < Tok.TokenCount) {
    WarnBeyond(words + 1);
  }
}

void TCommandReader::CmdEndMemo() {
  WarnBeyond(1);
  Fields.InMemo = false;
  if (!Fields.MemoText.empty()) FinishMemo();
  Fields.MemoText.clear();
  Fields.MemoVerbatim = false;
}

void TCommandReader::FinishMemo() {
  // A verbatim memo's own "\r\n" text stays text.
  std::string text =
      Fields.MemoVerbatim ? Fields.MemoText : StringReplaceAll(Fields.MemoText, "\\r\\n", "\r\n");
  if (!Trim(Fields.MemoVariable).empty()) {
    if (Fields.MemoEscapeHtml) text = HtmlEscaped(text);
    SetVariable(Fields.MemoVariable, StringReplaceAll(text, "\r\n", "<BR>"));
  } else {
    Fields.MessageLines.Add(std::move(text));
  }
}

void TCommandReader::CmdDsn() {
  ScanAttributes({"NOTIFY", "RET", "ENVID"}, [&](std::string_view attr, const std::string& value) {
    const std::string v = UpperCase(Trim(value));
    if (attr == "NOTIFY") {
      if (IsDsnNotify(v))
        Fields.DsnNotify = v;
      else
        Warn("NOTIFY %1 of DSN is neither NEVER nor a list of SUCCESS, FAILURE and DELAY, ignored",
             {v});
    } else if (attr == "RET") {
      if (v == "FULL" || v == "HDRS")
        Fields.DsnRet = v;
      else
        Warn("RET %1 of DSN is neither FULL nor HDRS, ignored", {v});
    } else {
      Fields.DsnEnvid = Trim(value);
    }
  });
}

void TCommandReader::CmdCfgEmail() {
  static constexpr auto kAuth = SmtpAuthCfgNames();
  static const char* const kSsl[] = {"NONE", "IMPLICIT", "EXPLICIT"};
  auto ordinal = [this](const std::string& v, auto& table, int& field, const char* attr) {
    for (int i = 0; i < static_cast<int>(std::size(table)); ++i) {
      if (v == table[i]) {
        field = i;
        return;
      }
    }
    Warn("%1 %2 of CFGEMAIL is no known value, ignored", {attr, v});
  };
  ScanAttributes({"HOST", "PORT", "AUTHTYPE", "AUTHUSER", "AUTHPASS", "USESSL", "TYPESSL"},
                 [&](std::string_view attr, const std::string& value) {
                   std::string v = Trim(value);
                   if (attr == "HOST") Fields.CfgHost = v;
                   if (attr == "PORT") Fields.CfgPort = v;
                   if (attr == "AUTHTYPE")
                     ordinal(UpperCase(v), kAuth, Fields.CfgAuthType, "AUTHTYPE");
                   if (attr == "AUTHUSER") Fields.CfgAuthUser = v;
                   if (attr == "AUTHPASS") Fields.CfgAuthPass = v;
                   if (attr == "USESSL") Fields.CfgUseSsl = (v == "Y");
                   if (attr == "TYPESSL") ordinal(UpperCase(v), kSsl, Fields.CfgSslType, "TYPESSL");
                 });
}

}  // namespace qor
