// An attachment that cannot be read once DATA has begun must never turn into a truncated
// message reported as sent: the request fails and the server gets no final ".".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PeerServer.h"
#include "SmtpTestSupport.h"
#include "smtp/HtmlSmtpCli.h"
#include "support/TempDir.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// From from@example.com to to@example.com through peer: Connect, HELO, MAIL FROM, RCPT TO, DATA,
// QUIT, each from the previous request-done; the first failure stops the chain. Every
// request-done is recorded in done.
void RunUnauthenticated(TSmtpCli& cli, const TPeerServer& peer,
                        std::vector<std::pair<TSmtpRequest, int>>& done) {
  cli.Host = "127.0.0.1";
  cli.Port = peer.Port;
  cli.FromName = "from@example.com";
  cli.HdrFrom = "from@example.com";
  cli.AddRcptNames("to@example.com", "", "");
  cli.OnRequestDone = [&cli, &done](TComponent*, TSmtpRequest rq, std::uint16_t code) {
    done.emplace_back(rq, code);
    if (code) return;
    switch (rq) {
      case smtpConnect: cli.Helo(); break;
      case smtpHelo: cli.MailFrom(); break;
      case smtpMailFrom: cli.RcptTo(); break;
      case smtpRcptTo: cli.Data(); break;
      case smtpData: cli.Quit(); break;
      default: break;
    }
  };
  cli.Connect();
}

TEST(AttachmentFailure, VanishedFileEndsDataWithoutSendingTheMessage) {
  TPeerServer peer;
  ASSERT_TRUE(peer.Running());
  const TempDir temp{"attfail"};
  const fs::path& dir = temp.path;
  std::ofstream(dir / "first.bin", std::ios::binary) << std::string(5000, 'a');
  std::ofstream(dir / "second.bin", std::ios::binary) << "b";

  TSmtpCli cli;
  cli.SetMailMessage(TStringList{"text"});
  cli.SetEmailFiles(TStringList{(dir / "first.bin").string(), (dir / "second.bin").string()});
  // The second file disappears while the first one is being sent.
  cli.OnAttachHeader = [&](TComponent*, int n, const std::string&, TStringList&) {
    if (n == 0) fs::remove(dir / "second.bin");
  };
  std::vector<std::pair<TSmtpRequest, int>> done;
  RunUnauthenticated(cli, peer, done);
  RunUntil([&] { return !done.empty() && (done.back().second || done.back().first == smtpQuit); });
  RunFor(200);  // a second request-done would show here
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back(), std::make_pair(smtpData, 500));
  EXPECT_EQ(std::count_if(done.begin(), done.end(), [](auto& d) { return d.first == smtpData; }),
            1);
  EXPECT_NE(cli.LastResponse().find("second.bin"), std::string::npos);
  EXPECT_FALSE(cli.Connected());
  RunFor(300);
  EXPECT_TRUE(peer.Message(1).empty()) << "the server must have discarded the message";
}

// The HTML message reads its images and attachments during DATA as well; a part that vanished
// must fail the request the same way, whether it is an inline image or an attachment.
TEST(AttachmentFailure, VanishedHtmlPartEndsDataWithoutSendingTheMessage) {
  for (bool image : {true, false}) {
    TPeerServer peer;
    ASSERT_TRUE(peer.Running());
    const TempDir temp{"htmlfail"};
    const fs::path& dir = temp.path;
    std::ofstream(dir / "first.gif", std::ios::binary) << std::string(5000, 'a');
    std::ofstream(dir / "second.bin", std::ios::binary) << "b";

    THtmlSmtpCli cli;
    cli.HtmlText = TStringList{"<p>x</p>"};
    cli.SetEmailImages(TStringList{(dir / "first.gif").string()});
    cli.SetEmailFiles(TStringList{(dir / "second.bin").string()});
    const std::string gone = image ? "first.gif" : "second.bin";
    // The file disappears after its part header was queued, before it is opened.
    cli.OnAttachHeader = [&](TComponent*, int, const std::string& name, TStringList&) {
      if (name == gone) fs::remove(dir / gone);
    };
    std::vector<std::pair<TSmtpRequest, int>> done;
    RunUnauthenticated(cli, peer, done);
    RunUntil(
        [&] { return !done.empty() && (done.back().second || done.back().first == smtpQuit); });
    RunFor(200);
    ASSERT_FALSE(done.empty()) << gone;
    EXPECT_EQ(done.back(), std::make_pair(smtpData, 500)) << gone;
    EXPECT_NE(cli.LastResponse().find(gone), std::string::npos) << cli.LastResponse();
    EXPECT_FALSE(cli.Connected());
    RunFor(300);
    EXPECT_TRUE(peer.Message(1).empty()) << gone;
  }
}

}  // namespace
}  // namespace qor::test
