#include "platform/Files.h"
#include "platform/Strings.h"
#include "sender/CommandReader.h"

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
  Tok.TokenCursor = 0;
  for (;;) {
    Tok.NextToken();
    const std::string& current = Tok.CurrentToken();
    for (std::string_view name : names) {
      if (current == name) {
        Tok.NextToken();
        apply(name, Tok.NextToken());
        break;
      }
    }
    if (Tok.CurrentToken().empty()) return;
  }
}

void TCommandReader::CmdFrom() {
  ScanAttributes({"NAME", "EMAIL"}, [&](std::string_view attr, const std::string& value) {
    if (attr == "NAME") {
      Fields.FromText = Enclose("\"", ConvertOemChars(Trim(value)), "\"");
    } else {
      Fields.FromText += Enclose(" <", Trim(value), ">");
      Fields.FromAddress = value;  // as written, untrimmed
    }
  });
}

void TCommandReader::AddRecipient(std::string& field) {
  std::string entry;
  ScanAttributes({"NAME", "EMAIL"}, [&](std::string_view attr, const std::string& value) {
    if (attr == "NAME") {
      entry = Enclose("\"", ConvertOemChars(Trim(value)), "\"");
      return;
    }
    std::vector<std::string> pieces = SplitText(Trim(value), ";");
    for (std::size_t i = 0; i < pieces.size(); ++i)
      entry += Enclose(i == 0 ? " <" : ";<", Trim(pieces[i]), ">");
  });
  if (!Trim(field).empty())
    field += ";" + entry;
  else
    field = entry;
}

void TCommandReader::CmdTo() {
  AddRecipient(Fields.ToList);
}
void TCommandReader::CmdCc() {
  AddRecipient(Fields.CcList);
}
void TCommandReader::CmdBcc() {
  AddRecipient(Fields.BccList);
}

void TCommandReader::CmdSubject() {
  ScanAttributes({"CONTENT", "BODY"}, [&](std::string_view, const std::string& value) {
    Fields.SubjectText = ConvertOemChars(Trim(value));
  });
}

void TCommandReader::CmdMessage() {
  ScanAttributes({"CONTENT", "BODY"}, [&](std::string_view, const std::string& value) {
    Fields.MessageLines.Add(Trim(ConvertOemChars(value)));
  });
}

void TCommandReader::CmdAttachment() {
  ScanAttributes({"FILE"}, [&](std::string_view, const std::string& value) {
    std::string path = Trim(value);
    if (FileExists(path)) {
      Fields.Attachments.Add(path);
    } else if (ReportProblem) {
      ReportProblem("File: " + path + " Does not exist");
    }
  });
}

void TCommandReader::CmdEmail() {
  ScanAttributes({"TYPE", "CONFIRM"}, [&](std::string_view attr, const std::string& value) {
    std::string v = Trim(value);
    if (attr == "TYPE") {
      v = UpperCase(v);
      if (v == "TEXT") Fields.HtmlMode = false;
      if (v == "HTML") Fields.HtmlMode = true;
    } else if (v == "Y" || v == "1" || v == "S") {  // exact: a quoted "y" does not count
      Fields.ConfirmReceipt = true;
    }
  });
}

void TCommandReader::CmdVar() {
  Tok.TokenCursor = 0;
  std::string name = Tok.NextToken();
  Tok.NextToken();  // normally "="
  std::string value = ConvertOemChars(Tok.NextToken());
  SetVariable(name, value);
}

void TCommandReader::CmdMemo() {
  Fields.InMemo = true;
  Fields.MemoText.clear();
  Fields.MemoVariable.clear();
  if (Tok.TokenCount > 1) Fields.MemoVariable = Tok.Tokens[1];
}

void TCommandReader::CmdEndMemo() {
  Fields.InMemo = false;
  if (!Fields.MemoText.empty()) FinishMemo();
  Fields.MemoText.clear();
}

void TCommandReader::FinishMemo() {
  std::string text = StringReplaceAll(Fields.MemoText, "\\r\\n", "\r\n");
  if (!Trim(Fields.MemoVariable).empty()) {
    SetVariable(Fields.MemoVariable, StringReplaceAll(text, "\r\n", "<BR>"));
  } else {
    Fields.MessageLines.Add(std::move(text));
  }
}

void TCommandReader::CmdCfgEmail() {
  static const char* const kAuth[] = {"NONE",     "PLAIN", "LOGIN",     "CRAMMD5",
                                      "CRAMSHA1", "NTLM",  "AUTOSELECT"};
  static const char* const kSsl[] = {"NONE", "IMPLICIT", "EXPLICIT"};
  auto ordinal = [](const std::string& v, auto& table, int& field) {
    for (int i = 0; i < static_cast<int>(std::size(table)); ++i)
      if (v == table[i]) field = i;
  };
  ScanAttributes({"HOST", "PORT", "AUTHTYPE", "AUTHUSER", "AUTHPASS", "USESSL", "TYPESSL"},
                 [&](std::string_view attr, const std::string& value) {
                   std::string v = Trim(value);
                   if (attr == "HOST") Fields.CfgHost = v;
                   if (attr == "PORT") Fields.CfgPort = v;
                   if (attr == "AUTHTYPE") ordinal(UpperCase(v), kAuth, Fields.CfgAuthType);
                   if (attr == "AUTHUSER") Fields.CfgAuthUser = v;
                   if (attr == "AUTHPASS") Fields.CfgAuthPass = v;
                   if (attr == "USESSL") Fields.CfgUseSsl = (v == "Y");
                   if (attr == "TYPESSL") ordinal(UpperCase(v), kSsl, Fields.CfgSslType);
                 });
}

}  // namespace qor
