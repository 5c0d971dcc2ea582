// An attachment that cannot be read once DATA has begun must never turn into a truncated
// message reported as sent: the request fails and the server gets no final ".".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PeerServer.h"
#include "SmtpTestSupport.h"
#include "smtp/FileReadStream.h"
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

namespace qor::test {
namespace {

// Only regular files are attached or embedded, and opening one never blocks: a FIFO put in the
// place of an attachment after the list was checked fails DATA at once instead of hanging it.
TEST(AttachmentFailure, FileSwappedForAFifoFailsDataAtOnce) {
  for (bool image : {false, true}) {
    TPeerServer peer;
    ASSERT_TRUE(peer.Running());
    const TempDir temp{"fifo"};
    const fs::path file = temp.path / (image ? "pic.gif" : "doc.bin");
    std::ofstream(file, std::ios::binary) << "x";
    THtmlSmtpCli cli;
    cli.PlainText = TStringList{"text"};
    cli.HtmlText = TStringList{"<p>html</p>"};
    if (image)
      cli.SetEmailImages(TStringList{file.string()});
    else
      cli.SetEmailFiles(TStringList{file.string()});
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // no writer ever comes
    std::vector<std::pair<TSmtpRequest, int>> done;
    const auto start = std::chrono::steady_clock::now();
    RunUnauthenticated(cli, peer, done);
    RunUntil(
        [&] { return !done.empty() && (done.back().second || done.back().first == smtpQuit); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), std::make_pair(smtpData, 500)) << image;
    EXPECT_NE(cli.LastResponse().find("not a regular file"), std::string::npos)
        << cli.LastResponse();
  }
}

TEST(AttachmentFailure, OnlyRegularFilesOpenForReading) {
  const TempDir temp{"regular"};
  const fs::path fifo = temp.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path plain = temp.path / "plain.txt";
  std::ofstream(plain, std::ios::binary) << "hello";
  const struct {
    std::string path;
    bool opens;
  } cases[] = {
      {plain.string(), true},
      {fifo.string(), false},
      {"/dev/null", false},
      {temp.path.string(), false},
      {"/proc/self/environ", false},
      {"/proc/self/status", false},
      {"/sys/kernel/mm/transparent_hugepage/enabled", false},
  };
  for (const auto& c : cases) {
    if (!fs::exists(c.path)) continue;  // a machine without that file
    bool opened = false;
    try {
      TFileReadStream s(c.path);
      opened = true;
      std::string text((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "hello");
    } catch (const EInOutError&) {
    }
    EXPECT_EQ(opened, c.opens) << c.path;
  }
}

}  // namespace
}  // namespace qor::test
