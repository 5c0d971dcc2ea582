// Dialogue transcripts: every file in data/dialogues is played against the engine twice, over a
// loopback TCP server and over the in-memory stream with the server's bytes cut into 1-byte
// pieces; both runs must meet every expectation and record the same events.
//
// Transcript lines:
//   set Key=Value      SignOn, FromName, HdrTo, OwnHeaders, ReplyTimeout, Host, Port
//                      (Port=refused: a port nobody listens on), AuthType (ordinal),
//                      Username, Password
//   rcpt Text          appends a RcptName entry
//   body [Text]        appends a body line (OnGetData); "body" alone is an empty line
//   rcpterror A B ..   OnRcptToError answers abort/retry/ignore, in turn
//   do Op [! Text]     starts a request; with "!", it must throw SmtpException with Text;
//                      "do Steps A B .." runs those high-level steps as one Mail request
//   S: Text            the server sends Text CR LF
//   C: Text            the server must receive the line Text next
//   close              the server closes the connection
//   expect Text        the next recorded event (see TRecordingClient)
//   check Key=Value    LastResponse, ErrorMessage, State (ordinal), Connected, Auth (list),
//                      Size ("supported max")
//   logged Text        some Command/Response/Display entry equals Text
//   wait Ms            runs the event loop for Ms milliseconds
// At the end no recorded event and no client line may be left over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SmtpTestSupport.h"
#include "platform/Strings.h"
#include "support/TestNames.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadLines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

std::string After(const std::string& line, std::size_t n) {
  std::string s = line.substr(std::min(n, line.size()));
  if (!s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

std::string ClosedPort() {
  asio::ip::tcp::acceptor a(Application().Io(), {asio::ip::make_address("127.0.0.1"), 0});
  return std::to_string(a.local_endpoint().port());
}

TSmtpRcptToErrorAction ActionOf(const std::string& w) {
  if (w == "retry") return srteRetry;
  if (w == "ignore") return srteIgnore;
  return srteAbort;
}

// Plays one transcript; returns the client's full log.
std::vector<std::string> Play(const fs::path& file, bool inMemory) {
  TMemorySocket* mem = inMemory ? new TMemorySocket : nullptr;
  if (mem) mem->PieceSize = 1;
  TRecordingClient cli(mem);
  std::unique_ptr<TScriptPeer> peer;
  if (mem)
    peer = std::make_unique<TMemoryPeer>(mem);
  else
    peer = std::make_unique<TTcpPeer>();
  cli.Host = "127.0.0.1";
  cli.Port = peer->Port();
  cli.ReplyTimeout = 10;
  std::vector<TSmtpRcptToErrorAction> rcptActions;
  std::size_t rcptActionIdx = 0;
  const std::string where = file.filename().string() + (inMemory ? " (memory)" : " (tcp)");

  int lineNo = 0;
  for (const std::string& line : ReadLines(file)) {
    ++lineNo;
    SCOPED_TRACE(where + ":" + std::to_string(lineNo) + ": " + line);
    if (line.empty() || line[0] == '#') continue;
    std::string word = line.substr(0, line.find(' '));
    std::string arg = After(line, word.size());
    if (word == "set") {
      std::string key = arg.substr(0, arg.find('='));
      std::string val = arg.substr(std::min(key.size() + 1, arg.size()));
      if (key == "SignOn")
        cli.SignOn = val;
      else if (key == "FromName")
        cli.FromName = val;
      else if (key == "HdrTo")
        cli.HdrTo = val;
      else if (key == "OwnHeaders")
        cli.OwnHeaders = val == "1";
      else if (key == "ReplyTimeout")
        cli.ReplyTimeout = StrToIntDef(val, 0);
      else if (key == "Host")
        cli.Host = val;
      else if (key == "Port")
        cli.Port = (val == "refused" && !mem) ? ClosedPort() : val;
      else if (key == "AuthType")
        cli.AuthType = static_cast<TSmtpAuthType>(StrToIntDef(val, 0));
      else if (key == "Username")
        cli.Username = val;
      else if (key == "Password")
        cli.Password = val;
      else
        ADD_FAILURE() << "unknown setting";
    } else if (word == "rcpt") {
      cli.RcptName.Add(arg);
    } else if (word == "body") {
      cli.Body.push_back(arg);
    } else if (word == "rcpterror") {
      for (std::size_t p = 0; p < arg.size();) {
        std::size_t sp = arg.find(' ', p);
        rcptActions.push_back(ActionOf(arg.substr(p, sp == std::string::npos ? sp : sp - p)));
        p = sp == std::string::npos ? arg.size() : sp + 1;
      }
      cli.OnRcptToError = [&](TComponent*, std::uint16_t code, int idx,
                              TSmtpRcptToErrorAction& action) {
        cli.Record("RcptToError " + std::to_string(code) + " " + std::to_string(idx));
        if (rcptActionIdx < rcptActions.size()) action = rcptActions[rcptActionIdx++];
      };
    } else if (word == "do") {
      std::string op = arg.substr(0, arg.find(' '));
      std::string wantThrow =
          arg.find(" ! ") != std::string::npos ? arg.substr(arg.find(" ! ") + 3) : "";
      std::string got;
      try {
        if (op == "Connect")
          cli.Connect();
        else if (op == "Helo")
          cli.Helo();
        else if (op == "Ehlo")
          cli.Ehlo();
        else if (op == "Vrfy")
          cli.Vrfy();
        else if (op == "MailFrom")
          cli.MailFrom();
        else if (op == "RcptTo")
          cli.RcptTo();
        else if (op == "Data")
          cli.Data();
        else if (op == "Quit")
          cli.Quit();
        else if (op == "Rset")
          cli.Rset();
        else if (op == "Abort")
          cli.Abort();
        else if (op == "Open")
          cli.Open();
        else if (op == "Mail")
          cli.Mail();
        else if (op == "CalcMsgSize")
          cli.CalcMsgSize();
        else if (op == "MailFromSIZE")
          cli.MailFromSIZE();
        else if (op == "Steps")
          cli.RunSteps(After(arg, op.size()));
        else
          ADD_FAILURE() << "unknown request";
      } catch (const SmtpException& e) {
        got = e.what();
      }
      EXPECT_EQ(got, wantThrow);
    } else if (word == "S:") {
      peer->Send(arg + "\r\n");
    } else if (word == "C:") {
      std::string got;
      RunUntil([&] { return peer->ReadLine(got); });
      EXPECT_EQ(got, arg + "\r\n");
    } else if (word == "close") {
      peer->Close();
    } else if (word == "expect") {
      RunUntil([&] { return !cli.Events.empty(); });
      std::string got = cli.Events.empty() ? "(nothing)" : cli.Events.front();
      if (!cli.Events.empty()) cli.Events.pop_front();
      EXPECT_EQ(got, arg);
    } else if (word == "check") {
      std::string key = arg.substr(0, arg.find('=')), val = arg.substr(arg.find('=') + 1);
      std::string got;
      if (key == "LastResponse")
        got = cli.LastResponse();
      else if (key == "ErrorMessage")
        got = cli.ErrorMessage();
      else if (key == "State")
        got = std::to_string(cli.State());
      else if (key == "Connected")
        got = cli.Connected() ? "1" : "0";
      else if (key == "Size")
        got = std::to_string(cli.SizeSupported()) + " " + std::to_string(cli.MaxMessageSize());
      else if (key == "Auth") {
        for (const auto& a : cli.AuthTypesSupported()) got += (got.empty() ? "" : ",") + a;
      } else
        ADD_FAILURE() << "unknown check";
      EXPECT_EQ(got, val);
    } else if (word == "logged") {
      EXPECT_NE(std::find(cli.Log.begin(), cli.Log.end(), arg), cli.Log.end());
    } else if (word == "wait") {
      RunFor(StrToIntDef(arg, 0));
    } else {
      ADD_FAILURE() << "unknown transcript line";
    }
  }
  RunFor(30);
  std::string extra;
  EXPECT_FALSE(peer->ReadLine(extra)) << where << ": client sent more: " << extra;
  EXPECT_TRUE(cli.Events.empty()) << where << ": unexpected event: "
                                  << (cli.Events.empty() ? "" : cli.Events.front());
  return cli.Log;
}

std::vector<std::string> DialogueFiles() {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(fs::path(QOR_TEST_DATA) / "dialogues"))
    if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Dialogue : public ::testing::TestWithParam<std::string> {};

TEST_P(Dialogue, PlaysOverTcpAndOverOneBytePieces) {
  fs::path file = fs::path(QOR_TEST_DATA) / "dialogues" / (GetParam() + ".txt");
  auto tcpLog = Play(file, false);
  auto memLog = Play(file, true);
  EXPECT_EQ(tcpLog, memLog);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, Dialogue, ::testing::ValuesIn(DialogueFiles()),
                         [](const auto& c) { return TestNameOf(c.param); });

}  // namespace
}  // namespace qor::test
