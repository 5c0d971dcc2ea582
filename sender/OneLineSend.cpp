#include "sender/OneLineSend.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "platform/VisibleText.h"

namespace qor {

namespace {

constexpr int kExUsage = 64;
constexpr int kExNoInput = 66;
constexpr int kExIoErr = 74;

void Tell(const std::string& text) {
  PutVisibleLine(stderr, "qorSendM: " + text);
}

// A command-file value in the quote it does not hold; false when it holds both, or a line break.
bool Quote(const std::string& value, std::string& out) {
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  const char q = value.find('"') == std::string::npos ? '"' : '\'';
  if (value.find(q) != std::string::npos) return false;
  out = q + value + q;
  return true;
}

enum TSwitchKind : std::uint8_t { skNone, skPlain, skValued };

TSwitchKind SwitchKind(const std::string& arg) {
  std::string upper = arg;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* s : {"/LOG", "/LOGEMAIL", "/CFG", "/SAVE", "/EML"})
    if (upper == s) return skValued;
  for (const char* s :
       {"/NODEL", "/NOERROR", "/NOERRORS", "/NOERRORES", "/STAT", "/STRICT", "/EXITCODE", "/QUEUE"})
    if (upper == s) return skPlain;
  return skNone;
}

struct TFields {
  std::vector<std::string> To, Cc, Bcc, Attach, Switches;
  std::string From, Subject, Html, Body;
  bool BodyGiven = false;
};

bool ParseArgs(int argc, const char* const* argv, TFields& f) {
  std::vector<std::string>* list = nullptr;  // the option that takes several values
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto one = [&](std::string& field) {
      if (i + 1 >= argc) return false;
      field = argv[++i];
      list = nullptr;
      return true;
    };
    if (a == "--to") {
      list = &f.To;
    } else if (a == "--cc") {
      list = &f.Cc;
    } else if (a == "--bcc") {
      list = &f.Bcc;
    } else if (a == "--attach") {
      list = &f.Attach;
    } else if (a == "--from") {
      if (!one(f.From)) return false;
    } else if (a == "--subject") {
      if (!one(f.Subject)) return false;
    } else if (a == "--html") {
      if (!one(f.Html)) return false;
    } else if (a == "--body") {
      if (!one(f.Body)) return false;
      f.BodyGiven = true;
    } else if (const TSwitchKind kind = SwitchKind(a); kind != skNone) {
      // The run's own switches (/LOG, /CFG, /STAT, /STRICT ...); a path is never one.
      f.Switches.push_back(a);
      list = nullptr;
      if (kind == skValued && i + 1 < argc) f.Switches.emplace_back(argv[++i]);
    } else if (list && a.rfind("--", 0) != 0) {
      list->push_back(a);
    } else {
      Tell("unknown option " + a + "; see qorSendM --help");
      return false;
    }
  }
  return true;
}

}  // namespace

bool PrepareOneLineSend(int argc, const char* const* argv, TOneLineSend& send) {
  if (argc < 2 || std::strcmp(argv[1], "--to") != 0) return false;
  TFields f;
  if (!ParseArgs(argc, argv, f)) {
    send.Status = kExUsage;
    return true;
  }
  for (const std::string* path : {&f.Html, &f.Body})
    if (!path->empty() && !FileExists(*path)) {
      Tell("\"" + *path + "\" does not exist: nothing sent");
      send.Status = kExNoInput;
      return true;
    }
  for (const std::string& path : f.Attach)
    if (!FileExists(path)) {
      Tell("attachment \"" + path + "\" does not exist: nothing sent");
      send.Status = kExNoInput;
      return true;
    }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorSendM.XXXXXX";
  if (!::mkdtemp(dir.data())) {
    Tell("cannot make a folder for the message in " + dir);
    send.Status = kExIoErr;
    return true;
  }
  send.TempDir = dir;
  std::string body = f.Body;
  if (!f.BodyGiven && f.Html.empty()) {
    body = dir + "/body.txt";
    std::ofstream(body, std::ios::binary) << ReadStandardInput();
  }
  std::string cmd = "\xEF\xBB\xBF";  // UTF-8, as the shell hands its words over
  std::string q;
  auto line = [&](const std::string& head, const std::string& value, const std::string& tail) {
    if (!Quote(value, q)) {
      Tell("\"" + value + "\" holds both kinds of quote or a line break: nothing sent");
      return false;
    }
    cmd += head + q + tail + "\r\n";
    return true;
  };
  bool ok = true;
  for (const std::string& a : f.To) ok = ok && line("<TO EMAIL=", a, ">");
  for (const std::string& a : f.Cc) ok = ok && line("<CC EMAIL=", a, ">");
  for (const std::string& a : f.Bcc) ok = ok && line("<BCC EMAIL=", a, ">");
  if (!f.From.empty()) ok = ok && line("<FROM EMAIL=", f.From, ">");
  if (!f.Subject.empty()) ok = ok && line("<SUBJECT CONTENT=", f.Subject, ">");
  if (!body.empty()) ok = ok && line("<MESSAGE FILE=", body, ">");
  if (!f.Html.empty()) {
    cmd += "<EMAIL TYPE=HTML>\r\n";
    ok = ok && line("<TEMPLATE FILE=", f.Html, ">");
  }
  for (const std::string& a : f.Attach) ok = ok && line("<ATTACHMENT FILE=", a, ">");
  if (!ok) {
    send.Status = kExUsage;
    RemoveOneLineSendFiles(send);
    send.TempDir.clear();
    return true;
  }
  const std::string path = dir + "/message.txt";
  std::ofstream(path, std::ios::binary) << cmd;
  send.Params = {path, "/EXITCODE"};
  send.Params.insert(send.Params.end(), f.Switches.begin(), f.Switches.end());
  return true;
}

void RemoveOneLineSendFiles(const TOneLineSend& send) {
  if (send.TempDir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(send.TempDir, ec);
}

}  // namespace qor
