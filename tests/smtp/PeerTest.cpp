// Against the real test server (aiosmtpd): a whole session delivers the message byte for byte,
// and the server's refusal and drop switches end the right request.
#include <gtest/gtest.h>

#include "SmtpTestSupport.h"
#include "support/PeerServer.h"

namespace qor::test {
namespace {

struct TOutcome {
  TSmtpRequest Step = smtpConnect;
  int Code = 0;  // -1: the request could not start (SmtpException)
};

// Runs the session chain and reports the last request that ended.
TOutcome RunSession(TRecordingClient& cli, int waitMs = 10000) {
  TSessionChain chain;
  chain.Begin(cli);
  RunUntil([&] { return chain.Finished; }, waitMs);
  if (chain.Done.empty()) return {};
  return {chain.Done.back().first, chain.Done.back().second};
}

void Prepare(TRecordingClient& cli, const TPeerServer& peer) {
  cli.Host = "127.0.0.1";
  cli.Port = peer.Port;
  cli.SignOn = "client.test";
  cli.FromName = "\"Sender, The\" <from@example.com>";
  cli.AddRcptNames("to@example.com; Other <other@example.com>", "", "");
  cli.OwnHeaders = true;
}

TEST(SmtpPeer, OwnHeadersMessageArrivesByteForByte) {
  TPeerServer peer;
  ASSERT_TRUE(peer.Running());
  TRecordingClient cli;
  Prepare(cli, peer);
  cli.Body = {"From: from@example.com",
              "To: to@example.com",
              "Subject: byte for byte",
              "",
              ".",
              ".leading dot",
              "..two dots",
              "",
              "8-bit: \xE9\xE8\xFC",
              std::string(998, 'w'),
              "last line"};
  TOutcome out = RunSession(cli);
  EXPECT_EQ(out.Step, smtpQuit);
  EXPECT_EQ(out.Code, 0) << cli.LastResponse();
  std::string want;
  for (const auto& l : cli.Body) want += l + "\r\n";
  EXPECT_EQ(peer.Message(1), want);
  EXPECT_NE(peer.Commands().find("MAIL FROM:<from@example.com>\n"), std::string::npos);
  EXPECT_NE(peer.Commands().find("RCPT TO:<other@example.com>\n"), std::string::npos);
  EXPECT_TRUE(cli.SizeSupported());
}

TEST(SmtpPeer, ServerSwitchesEndTheRightRequest) {
  struct Case {
    std::vector<std::string> args;
    TSmtpRequest step;
    std::vector<int> codes;  // any of these
  } cases[] = {
      {{"--refuse-rcpt", "other@example.com"}, smtpRcptTo, {550}},
      {{"--refuse-data"}, smtpData, {554}},
      // The close after the reply to MAIL may be seen before or after its request-done.
      {{"--drop-after", "MAIL"}, smtpRcptTo, {10004, -1}},
      {{"--silent"}, smtpConnect, {10060}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TPeerServer peer(c.args);
    ASSERT_TRUE(peer.Running());
    TRecordingClient cli;
    Prepare(cli, peer);
    cli.ReplyTimeout = 1;
    TOutcome out = RunSession(cli);
    EXPECT_EQ(out.Step, c.step);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), out.Code), c.codes.end()) << out.Code;
    EXPECT_EQ(peer.Message(1), "");
  }
}

}  // namespace
}  // namespace qor::test
