#include "sender/SendmailInterface.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/MailSettings.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "platform/LineSocket.h"
#include "platform/Strings.h"
#include "platform/VisibleText.h"
#include "queue/QueueStore.h"
#include "sender/QueueCommands.h"
#include "smtp/SmtpAddress.h"
#include "smtp/SmtpHeaderLines.h"

namespace qor {

namespace {

constexpr int kExUsage = 64;
constexpr int kExDataErr = 65;
constexpr int kExNoUser = 67;
constexpr int kExIoErr = 74;

struct TOptions {
  enum TMode : std::uint8_t { omSend, omList, omFlush };
  TMode Mode = omSend;
  bool Extract = false;  // -t
  bool DotEnds = true;   // without -i: a lone "." ends the message
  std::string Sender;    // -f, -r
  std::string FullName;  // -F
  std::vector<std::string> Recipients;
};

void Tell(const std::string& text) {
  PutVisibleLine(stderr, "sendmail: " + text);
}

// The value of -f, -r or -F: the rest of the option, or the next parameter.
bool OptionValue(int argc, const char* const* argv, int& i, std::string& value) {
  if (argv[i][2] != '\0') {
    value = argv[i] + 2;
    return true;
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

bool ParseOptions(int argc, const char* const* argv, int first, TOptions& o) {
  bool options = true;
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (!options || a.empty() || a[0] != '-') {
      o.Recipients.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "-t") {
      o.Extract = true;
    } else if (a == "-i" || a == "-oi") {
      o.DotEnds = false;
    } else if (a.rfind("-f", 0) == 0 || a.rfind("-r", 0) == 0) {
      if (!OptionValue(argc, argv, i, o.Sender)) return false;
    } else if (a.rfind("-F", 0) == 0) {
      if (!OptionValue(argc, argv, i, o.FullName)) return false;
    } else if (a == "-bm") {
      o.Mode = TOptions::omSend;
    } else if (a == "-bp") {
      o.Mode = TOptions::omList;
    } else if (a.rfind("-q", 0) == 0) {
      o.Mode = TOptions::omFlush;
    } else if (a == "-v" || a.rfind("-o", 0) == 0 || a.rfind("-B", 0) == 0) {
      // Accepted and ignored, as sendmail's own options that change nothing here.
    } else {
      Tell("unknown option " + a);
      return false;
    }
  }
  return true;
}

struct TField {
  std::string Name;   // as written
  std::string Lines;  // the field's lines, each ended by CR LF
  std::string Value;  // unfolded
};

// The header fields of the message's first lines and where its body begins.
std::vector<TField> ReadHeader(const std::vector<std::string>& lines, std::size_t& body) {
  std::vector<TField> fields;
  body = 0;
  for (; body < lines.size(); ++body) {
    const std::string& l = lines[body];
    if (l.empty()) {
      ++body;
      break;
    }
    if ((l[0] == ' ' || l[0] == '\t') && !fields.empty()) {
      fields.back().Lines += l + "\r\n";
      fields.back().Value += " " + Trim(l);
      continue;
    }
    const std::size_t colon = l.find(':');
    if (colon == std::string::npos || colon == 0 || l.find(' ') < colon) break;  // body begins
    fields.push_back({l.substr(0, colon), l + "\r\n", Trim(l.substr(colon + 1))});
  }
  return fields;
}

std::vector<std::string> InputLines(const std::string& text, bool dotEnds) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (dotEnds && line == ".") break;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string UserAddress() {
  const passwd* pw = ::getpwuid(::getuid());
  return std::string(pw ? pw->pw_name : "nobody") + "@" + LocalHostName();
}

// name -> what it stands for, from a file in /etc/aliases form: "name: a, b", "#" comments,
// lines that begin with a blank go on the one before. Names are matched without regard to case.
using TAliases = std::map<std::string, std::string>;

TAliases ReadAliases(const std::string& path) {
  TAliases aliases;
  if (Trim(path).empty()) return aliases;
  std::ifstream in(path);
  if (!in) {
    Tell("the Aliases file \"" + path + "\" cannot be read");
    return aliases;
  }
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if ((line[0] == ' ' || line[0] == '\t') && !last.empty()) {
      aliases[last] += "," + Trim(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    last = LowerCase(Trim(line.substr(0, colon)));
    aliases[last] = Trim(line.substr(colon + 1));
  }
  return aliases;
}

// The addresses of a field or a parameter, aliases resolved; false (told) for a name without a
// domain that no alias resolves.
bool AddRecipients(const std::string& text, std::vector<std::string>& to, const TAliases& aliases,
                   int depth = 0) {
  bool ok = true;
  for (const TAddressItem& item : ParseAddressList(text)) {
    const auto alias = aliases.find(LowerCase(Trim(item.Text)));
    if (item.Text.find('@') == std::string::npos && alias != aliases.end() && depth < 8) {
      ok = AddRecipients(alias->second, to, aliases, depth + 1) && ok;
    } else if (item.Kind == TAddressItem::aiMailbox || item.Kind == TAddressItem::aiNameAddress ||
               item.Kind == TAddressItem::aiUnbalanced) {
      to.push_back(item.Mailbox.Address);
    } else if (item.Text.find('@') == std::string::npos) {
      Tell("recipient \"" + item.Text + "\" has no domain and no alias names it: refused");
      ok = false;
    } else {
      Tell("recipient \"" + item.Text + "\" is not a mailbox: refused");
      ok = false;
    }
  }
  return ok;
}

int SendMessage(const TOptions& o) {
  const MailSettings settings = DefaultSettings();
  const std::vector<std::string> lines = InputLines(ReadStandardInput(), o.DotEnds);
  std::size_t body = 0;
  const std::vector<TField> fields = ReadHeader(lines, body);
  std::vector<std::string> to;
  bool ok = true;
  const TAliases aliases = ReadAliases(ExpandUserPath(Trim(settings.Aliases)));
  for (const std::string& r : o.Recipients) ok = AddRecipients(r, to, aliases) && ok;
  auto has = [&](const char* name) {
    for (const TField& f : fields)
      if (SameText(f.Name, name)) return true;
    return false;
  };
  std::string subject;
  for (const TField& f : fields) {
    if (o.Extract && (SameText(f.Name, "To") || SameText(f.Name, "Cc") || SameText(f.Name, "Bcc")))
      ok = AddRecipients(f.Value, to, aliases) && ok;
    if (SameText(f.Name, "Subject")) subject = f.Value;
  }
  if (!ok) return kExNoUser;
  if (to.empty()) {
    Tell("no recipients: name them, or give -t with To, Cc or Bcc lines");
    return kExDataErr;
  }
  std::string sender = !o.Sender.empty() ? o.Sender : Trim(settings.From);
  if (sender.empty()) sender = UserAddress();
  std::string message;
  if (!has("From"))
    message +=
        "From: " + (o.FullName.empty() ? sender : "\"" + o.FullName + "\" <" + sender + ">") +
        "\r\n";
  if (!has("Date")) message += "Date: " + SmtpDateText() + "\r\n";
  if (!has("Message-ID"))
    message += "Message-ID: <" + SmtpMessageIdValue(LocalHostName()) + ">\r\n";
  // Blind copies travel in the envelope only.
  for (const TField& f : fields)
    if (!SameText(f.Name, "Bcc")) message += f.Lines;
  message += "\r\n";
  for (std::size_t i = body; i < lines.size(); ++i) message += lines[i] + "\r\n";

  TQueueStore store(DefaultQueueDir());
  TQueueEntry e;
  e.State = qsDeferred;
  e.Envelope = {sender, to};
  e.Subject = subject;
  e.Config = ResolveConfigPath(JoinPath(Layout().ConfigDir, kDefaultConfigName));
  try {
    TQueueStore::TDraft d = store.NewDraft();
    std::FILE* f = std::fopen(d.MessagePath.c_str(), "wb");
    const bool written = f && std::fwrite(message.data(), 1, message.size(), f) == message.size();
    if (!f || std::fclose(f) != 0 || !written) {
      store.Discard(d);
      Tell("the message cannot be kept in " + store.Dir());
      return kExIoErr;
    }
    e.Id = d.Id;
    e.Created = QueueNow();
    store.Commit(d, e, false);
  } catch (const std::exception& ex) {
    Tell(ex.what());
    return kExIoErr;
  }
  return SendKeptNow({e.Id});
}

}  // namespace

bool RunSendmailInterface(int argc, const char* const* argv, int& status) {
  if (argc < 1) return false;
  const std::string name = ExtractFileName(argv[0]);
  int first = 1;
  TOptions o;
  if (name == "mailq") {
    status = ListKept();
    return true;
  }
  if (name != "sendmail") {
    if (argc < 2 || std::strcmp(argv[1], "--sendmail") != 0) return false;
    first = 2;
  }
  if (!ParseOptions(argc, argv, first, o)) {
    status = kExUsage;
    return true;
  }
  try {
    switch (o.Mode) {
      case TOptions::omList: status = ListKept(); break;
      case TOptions::omFlush: status = FlushAllKept(); break;
      case TOptions::omSend: status = SendMessage(o); break;
    }
  } catch (const std::exception& e) {
    Tell(e.what());
    status = kExIoErr;
  }
  return true;
}

}  // namespace qor
