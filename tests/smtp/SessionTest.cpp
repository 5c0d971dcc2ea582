// One connection that carries several messages, each with its own outcome, and a message value
// that reads the same to the server, to a file and to the size counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "smtp/CustomSslSmtpCli.h"
#include "smtp/MessageSource.h"
#include "smtp/SmtpSession.h"
#include "support/MemorySocket.h"
#include "support/RunLoop.h"
#include "support/TempDir.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

class TMemoryClient : public TCustomSslSmtpCli {
 public:
  explicit TMemoryClient(TMemorySocket* mem) : FMem(mem) {}

 protected:
  std::unique_ptr<TLineSocket> CreateSocket() override {
    if (FMem) return std::move(FMem);
    return nullptr;
  }

 private:
  std::unique_ptr<TMemorySocket> FMem;
};

// A server that answers every command from Replies (by its first word, or the whole line), and
// keeps each message it receives.
struct TScriptedServer {
  std::map<std::string, std::string> Replies;
  std::vector<std::string> Messages;
  std::vector<std::string> Commands;

  void Attach(TMemorySocket* s) {
    auto data = std::make_shared<std::string>();
    auto inData = std::make_shared<bool>(false);
    s->PeerAuto = [this, s, data, inData](const std::string& line) {
      if (*inData) {
        if (line != ".\r\n") {
          *data += line;
          return;
        }
        *inData = false;
        Messages.push_back(*data);
        data->clear();
        s->PeerSend(Reply(".", "250 2.0.0 queued\r\n"));
        return;
      }
      Commands.push_back(line.substr(0, line.size() - 2));
      const std::string verb = line.substr(0, line.find_first_of(" :\r"));
      std::string reply = Reply(Commands.back(), "");
      if (reply.empty()) reply = Reply(verb, verb == "DATA" ? "354 go\r\n" : "250 ok\r\n");
      if (verb == "DATA" && reply.rfind("354", 0) == 0) *inData = true;
      s->PeerSend(reply);
      if (verb == "QUIT" || reply.rfind("421", 0) == 0) s->PeerClose();
    };
    s->PeerSend("220 mail.example ESMTP\r\n");
  }
  std::string Reply(const std::string& key, const std::string& otherwise) const {
    auto it = Replies.find(key);
    return it == Replies.end() ? otherwise : it->second;
  }
};

struct TRun {
  std::vector<TSmtpSession::TResult> Results;
  int Done = -1;
};

// One session over an in-memory connection to Server (none: the port is refused).
TRun Deliver(std::vector<TSmtpSession::TOutgoing> out, TScriptedServer* server) {
  auto* mem = new TMemorySocket;
  TMemoryClient client(mem);
  client.Host = "mail.example";
  client.Port = server ? "smtp" : "refused";
  client.SignOn = "client.example";
  TSmtpSession session(client);
  TRun run;
  session.OnMessageDone = [&](std::size_t i, const TSmtpSession::TResult& r) {
    EXPECT_EQ(i, run.Results.size());
    run.Results.push_back(r);
  };
  session.OnDone = [&](int code) { run.Done = code; };
  session.Deliver(std::move(out));
  if (server) server->Attach(mem);
  EXPECT_TRUE(RunUntil([&] { return run.Done >= 0; }));
  return run;
}

TRun DeliverAll(TScriptedServer& server, const std::vector<std::string>& files,
                const std::vector<TMailEnvelope>& envelopes) {
  std::vector<std::unique_ptr<TStoredMessage>> sources;
  std::vector<TSmtpSession::TOutgoing> out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    sources.push_back(std::make_unique<TStoredMessage>(files[i]));
    out.push_back({envelopes[i], sources.back().get()});
  }
  return Deliver(std::move(out), &server);
}

TEST(SmtpSession, TwoMessagesTravelOverOneConnectionEachWithItsOwnOutcome) {
  const TempDir dir{"qor_session"};
  const std::string first = dir.File("1.eml", "Subject: one\r\n\r\n.dot line\r\nbody one\r\n");
  const std::string second = dir.File("2.eml", "Subject: two\r\n\r\ntwo\r\n");
  const std::string third =
      dir.File("3.eml", "Subject: three\nX-Long: " + std::string(3000, 'x') + "\n\nthree\n");
  TScriptedServer server;
  server.Replies["RCPT TO:<bob@example.com>"] = "550 5.1.1 no such user\r\n";
  const TRun run = DeliverAll(server, {first, second, third},
                              {{"a@example.com", {"ann@example.com"}},
                               {"a@example.com", {"ann@example.com", "bob@example.com"}},
                               {"b@example.com", {"cid@example.com"}}});
  ASSERT_EQ(run.Results.size(), 3U);
  EXPECT_EQ(run.Results[0].Code, 0);
  EXPECT_TRUE(run.Results[0].DotSent);
  EXPECT_EQ(run.Results[1].Code, 550);
  EXPECT_TRUE(run.Results[1].Tried);
  EXPECT_FALSE(run.Results[1].DotSent);
  EXPECT_EQ(run.Results[2].Code, 0);
  EXPECT_EQ(run.Done, 0);
  // One greeting, one HELO; RSET after the refused message only; QUIT once.
  EXPECT_EQ(
      server.Commands,
      (std::vector<std::string>{
          "HELO client.example", "MAIL FROM:<a@example.com>", "RCPT TO:<ann@example.com>", "DATA",
          "MAIL FROM:<a@example.com>", "RCPT TO:<ann@example.com>", "RCPT TO:<bob@example.com>",
          "RSET", "MAIL FROM:<b@example.com>", "RCPT TO:<cid@example.com>", "DATA", "QUIT"}));
  // Dot-stuffed on the wire, line ends made CR LF; a 3000-character line stays whole.
  EXPECT_EQ(server.Messages,
            (std::vector<std::string>{
                "Subject: one\r\n\r\n..dot line\r\nbody one\r\n",
                "Subject: three\r\nX-Long: " + std::string(3000, 'x') + "\r\n\r\nthree\r\n"}));
}

TEST(SmtpSession, A421EndsTheConnectionAndLeavesTheRestUntried) {
  const TempDir dir{"qor_session421"};
  const std::string m = dir.File("m.eml", "Subject: x\r\n\r\nx\r\n");
  TScriptedServer server;
  server.Replies["MAIL FROM:<late@example.com>"] = "421 4.3.2 too many messages\r\n";
  const TRun run = DeliverAll(server, {m, m, m},
                              {{"a@example.com", {"ann@example.com"}},
                               {"late@example.com", {"ann@example.com"}},
                               {"a@example.com", {"ann@example.com"}}});
  ASSERT_EQ(run.Results.size(), 3U);
  EXPECT_EQ(run.Results[0].Code, 0);
  EXPECT_EQ(run.Results[1].Code, 421);
  EXPECT_TRUE(run.Results[1].Tried);
  EXPECT_FALSE(run.Results[2].Tried);
  EXPECT_EQ(run.Done, 421);
  EXPECT_EQ(server.Messages.size(), 1U);
}

TEST(SmtpSession, AFailedConnectionReportsEveryMessageUntried) {
  const TempDir dir{"qor_session_refused"};
  TStoredMessage m(dir.File("m.eml", "x\r\n"));
  const TRun run = Deliver(
      {{{"a@example.com", {"b@example.com"}}, &m}, {{"a@example.com", {"c@example.com"}}, &m}},
      nullptr);
  EXPECT_EQ(run.Done, 10061);
  ASSERT_EQ(run.Results.size(), 2U);
  for (const auto& r : run.Results) {
    EXPECT_FALSE(r.Tried);
    EXPECT_EQ(r.Code, 10061);
  }
}

TEST(StoredMessage, TheSameMessageReadsTheSameToAFileAndToTheCounterAsToTheServer) {
  const TempDir dir{"qor_stored"};
  const std::string text = "Subject: s\r\nX: y\n\n.lead\rlast without end";
  const std::string path = dir.File("in.eml", text);
  const std::string wire = "Subject: s\r\nX: y\r\n\r\n.lead\r\nlast without end\r\n";
  TStoredMessage source(path);
  TCustomSmtpClient client;
  client.SendMode = smtpToStream;
  client.MessageSource = &source;
  std::vector<std::pair<TSmtpRequest, int>> done;
  client.OnRequestDone = [&](TComponent*, TSmtpRequest rq, std::uint16_t c) {
    done.emplace_back(rq, c);
  };
  client.CalcMsgSize();
  ASSERT_TRUE(RunUntil([&] { return done.size() == 1; }));
  EXPECT_EQ(done[0].second, 0);
  EXPECT_EQ(client.MessageSize(), static_cast<std::int64_t>(wire.size()));
  const std::string out = (dir.path / "out.eml").string();
  client.SendToFile(out);
  ASSERT_TRUE(RunUntil([&] { return done.size() == 2; }));
  EXPECT_EQ(done[1].second, 0);
  std::ifstream f(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), wire);

  TScriptedServer server;
  const TRun run = DeliverAll(server, {path}, {{"a@example.com", {"b@example.com"}}});
  ASSERT_EQ(server.Messages.size(), 1U);
  // On the wire the same bytes, with the one dot a line that begins with "." gains.
  EXPECT_EQ(server.Messages[0], "Subject: s\r\nX: y\r\n\r\n..lead\r\nlast without end\r\n");
}

TEST(StoredMessage, AMessageThatCannotBeReadIsNeverEndedWithItsDot) {
  TStoredMessage missing("/no/such/dir/m.eml");
  TScriptedServer server;
  const TRun run = Deliver({{{"a@example.com", {"b@example.com"}}, &missing}}, &server);
  ASSERT_EQ(run.Results.size(), 1U);
  EXPECT_EQ(run.Results[0].Code, 500);
  EXPECT_FALSE(run.Results[0].DotSent);
  EXPECT_TRUE(server.Messages.empty());
}

}  // namespace
}  // namespace qor::test
