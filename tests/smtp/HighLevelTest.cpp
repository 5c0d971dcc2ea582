// Open and Mail against the real test server in every AUTH/TLS combination, the measured size
// against the file written and the bytes received, and the blocking forms' deadline.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SslPeerSupport.h"
#include "platform/Clock.h"
#include "smtp/HtmlSmtpCli.h"
#include "smtp/MimeRandom.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Runs the client through whole sessions and single requests, then compares the events and codes
// it raises with what a test peer recorded. OpenCombination opens a session as a table row says
// and sends one mail; MessageSize measures a message, writes it to a file, sends it and wants the
// results to agree. Non-blocking calls finish only while the loop runs, so RunUntil comes before
// their result is read, whereas the Sync forms return the outcome themselves. Clock, random seed
// and the application's terminated state belong to the process, so the tests that change them put
// them back.
std::vector<std::string> Verbs(const std::string& commands) {
  std::vector<std::string> v;
  // A command without arguments has no space: find gives npos and substr then keeps the whole
  // line, so "STARTTLS" stays as it is.
  for (const std::string& l : SplitLines(commands)) v.push_back(l.substr(0, l.find(' ')));
  return v;
}

// ---- Open and Mail ----

struct TOpenCase {
  // Becomes the last part of the test's name through the generator below, so it must be unique in
  // the table and hold only letters, digits and underscores.
  const char* name;
  TSmtpSslType ssl;
  // Switches both sides at once: the credentials the peer is started with and the login the client
  // attempts.
  bool auth;
  std::vector<std::string> server;
  std::vector<std::string> verbs;  // what the server receives for Open
};

class OpenCombination : public ::testing::TestWithParam<TOpenCase> {};

TEST_P(OpenCombination, GreetsAsThePartSaysAndMailDelivers) {
  const TOpenCase& c = GetParam();
  ASSERT_TRUE(TTestPki::Get().Ok);
  std::vector<std::string> args = c.server;
  // Both TLS kinds need the server certificate, so the test is on "not none" and a new TLS row
  // gets it without a change here.
  if (c.ssl != smtpTlsNone) args = Args(args, TTestPki::Get().Cert("server"));
  if (c.auth) args = Args(args, {"--user", "u", "--password", "p", "--auth", "LOGIN"});
  TPeerServer peer(args);
  ASSERT_TRUE(peer.Running());
  TSslRecClient cli;
  cli.Prepare(peer);
  cli.SslType = c.ssl;
  if (c.auth) {
    cli.AuthType = smtpAuthLogin;
    cli.Username = "u";
    cli.Password = "p";
  }
  cli.SetMailMessage(TStringList{"high-level body"});
  cli.Open();
  // Waits for whatever event comes first, not for the expected one, so a failed Open ends the wait
  // at once and shows its code in the comparison below.
  ASSERT_TRUE(RunUntil([&] { return !cli.Events.empty(); }, 15000));
  EXPECT_EQ(cli.Events, std::vector<std::string>{"RequestDone Open 0"}) << cli.ErrorMessage();
  // Read before Mail starts, because the peer's list would then also hold the commands of the
  // mail.
  EXPECT_EQ(Verbs(peer.Commands()), c.verbs);
  EXPECT_EQ(peer.Events().find("AUTH LOGIN ok") != std::string::npos, c.auth);

  EXPECT_TRUE(cli.MailSync()) << cli.ErrorMessage();
  EXPECT_TRUE(cli.QuitSync()) << cli.ErrorMessage();
  // Gives the loop time to deliver a late or doubled event; without it the checks below could pass
  // before such an event arrives.
  RunFor(50);
  EXPECT_EQ(cli.Events.back(), "RequestDone Quit 0");
  EXPECT_EQ(std::count(cli.Events.begin(), cli.Events.end(), "RequestDone Mail 0"), 1);
  EXPECT_NE(peer.Message(1).find("high-level body"), std::string::npos);
}

// HELO is enough where nothing has to be negotiated; AUTH and STARTTLS are extensions, so those
// rows begin with EHLO. After STARTTLS the client must forget what the server offered in clear
// text, hence the second EHLO in the same session.
INSTANTIATE_TEST_SUITE_P(
    HighLevel, OpenCombination,
    ::testing::Values(
        TOpenCase{"PlainWithoutAuthGreetsWithHelo", smtpTlsNone, false, {}, {"HELO"}},
        TOpenCase{"PlainWithAuth", smtpTlsNone, true, {}, {"EHLO", "AUTH"}},
        TOpenCase{"ImplicitTlsWithoutAuth", smtpTlsImplicit, false, {"--implicit-tls"}, {"HELO"}},
        TOpenCase{
            "ImplicitTlsWithAuth", smtpTlsImplicit, true, {"--implicit-tls"}, {"EHLO", "AUTH"}},
        TOpenCase{"StartTlsWithoutAuthRepeatsEhlo",
                  smtpTlsExplicit,
                  false,
                  {"--starttls"},
                  {"EHLO", "STARTTLS", "EHLO"}},
        TOpenCase{"StartTlsWithAuth",
                  smtpTlsExplicit,
                  true,
                  {"--starttls"},
                  {"EHLO", "STARTTLS", "EHLO", "AUTH"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Mail is a chain of commands, and a refusal in the middle must end the whole chain with one
// event. The verbs prove it from the server's side: the list stops at RCPT, with no DATA after it.
TEST(HighLevel, MailWithARefusedRecipientEndsOnceWithTheRefusalAndSendsNoData) {
  TPeerServer peer({"--refuse-rcpt", "no@example.com"});
  ASSERT_TRUE(peer.Running());
  TSslRecClient cli;
  cli.Prepare(peer);
  cli.RcptName.Add("no@example.com");
  cli.RcptName.Add("late@example.com");
  ASSERT_TRUE(cli.OpenSync());
  cli.Mail();
  // OpenSync has already left the first event, so the second one is the end of Mail. The short run
  // after it would reveal a further RequestDone.
  RunUntil([&] { return cli.Events.size() >= 2; }, 10000);
  RunFor(50);
  EXPECT_EQ(cli.Events, (std::vector<std::string>{"RequestDone Open 0", "RequestDone Mail 550"}));
  EXPECT_EQ(cli.ErrorMessage(), "550 5.1.1 Recipient refused");
  EXPECT_EQ(Verbs(peer.Commands()), (std::vector<std::string>{"HELO", "MAIL", "RCPT", "RCPT"}));
  cli.Abort();
}

// ---- the measured size, the file and what the server receives ----

std::shared_ptr<std::streambuf> Keep;  // outlives the stream the client holds

// Holds the clock still, so that a time written into the message is the same in the file and on
// the wire. DayOfWeek is set by hand and must be changed together with the day; 2 is Tuesday, with
// Sunday as 0.
TDateTime FixedNow() {
  TDateTime d;
  d.Year = 2026, d.Month = 12, d.Day = 15, d.Hour = 9, d.Minute = 30, d.Second = 5;
  d.DayOfWeek = 2;
  return d;
}

// Binary mode keeps each CR and LF, as the length is compared with the measured size. A file that
// is empty or cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // An empty search text matches at every position, so the loop below would not end.
  if (from.empty()) return;
  // The search goes on behind the inserted text, so a replacement that contains the search text is
  // not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
}

struct TSizeCase {
  const char* name;
  bool html;
  std::vector<std::size_t> files;  // attachment sizes
  // Number of generated images; they are attached in the HTML cases only.
  int images;
};

class MessageSize : public ::testing::TestWithParam<TSizeCase> {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's directory.
    Dir = fs::temp_directory_path() / ("qor-size-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    SetNowForTests(FixedNow);
  }
  void TearDown() override {
    // Clock and seed are set through free functions and would otherwise carry over into later
    // tests of the same process.
    SetNowForTests({});
    ResetRandomForTests();
    fs::remove_all(Dir);
  }
  std::string File(const std::string& name, std::size_t size) {
    std::string bytes;
    // Gives 3, 10, 17 and so on. As 7 and 256 share no factor, 256 bytes in a row hold every byte
    // value once, with CR, LF and zero among them, so a text-mode slip in reading or writing
    // changes the length or the content.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
    std::ofstream(Dir / name, std::ios::binary) << bytes;
    return (Dir / name).string();
  }
  fs::path Dir;
};

TEST_P(MessageSize, CalcMsgSizeEqualsTheFileWrittenAndTheBytesReceived) {
  const TSizeCase& c = GetParam();
  TPeerServer peer;
  ASSERT_TRUE(peer.Running());
  TSslHtmlSmtpCli cli;
  cli.Host = "127.0.0.1";
  cli.Port = peer.Port;
  cli.SignOn = "client.test";
  cli.FromName = "from@example.com";
  cli.HdrFrom = "\"Ann\" <from@example.com>";
  cli.HdrTo = "to@example.com";
  cli.HdrSubject = "measured";
  cli.RcptName.Add("to@example.com");
  // Lines that are easily miscounted: a lone dot would end DATA if sent as it is, a leading dot
  // needs stuffing, and the others are empty, 8-bit or far longer than usual.
  const TStringList text{"first line",         ".", ".leading dot", "", "caf\xe9 cr\xe8me",
                         std::string(300, 'x')};
  TStringList files, images;
  for (std::size_t i = 0; i < c.files.size(); ++i)
    files.Add(File("file" + std::to_string(i) + ".bin", c.files[i]));
  for (int i = 0; i < c.images; ++i) images.Add(File("img" + std::to_string(i) + ".gif", 5000));
  cli.SetEmailFiles(files);
  if (c.html) {
    cli.SetContentType(smtpHtml);
    cli.SetEmailImages(images);
    cli.PlainText = text;
    cli.HtmlText = TStringList{"<p>hello</p>", ".", "<img src=\"cid:IMAGE1\">"};
  } else {
    cli.SetContentType(smtpPlainText);
    cli.SetMailMessage(text);
  }
  std::vector<std::string> responses, displayed;
  cli.OnResponse = [&](TComponent*, const std::string& m) { responses.push_back(m); };
  cli.OnDisplay = [&](TComponent*, const std::string& m) { displayed.push_back(m); };
  int done = 0;
  cli.OnRequestDone = [&](TComponent*, TSmtpRequest rq, std::uint16_t code) {
    EXPECT_EQ(rq, smtpCalcMsgSize);
    EXPECT_EQ(code, 0);
    ++done;
  };

  // Measuring needs no connection: the session is opened only further down.
  cli.CalcMsgSize();
  ASSERT_TRUE(RunUntil([&] { return done == 1; }));
  const std::int64_t size = cli.MessageSize();
  EXPECT_EQ(responses.back(), "200 MessageSize=" + std::to_string(size));
  EXPECT_EQ(displayed, std::vector<std::string>{"> CalcMsgSize"}) << "lines are not shown";
  // The handler accepts CalcMsgSize alone, so it has to go before the file run and the session
  // raise their own requests.
  cli.OnRequestDone = nullptr;

  // The same seed is set before the file run and before the session, so that random values in the
  // message come out alike.
  SetRandomSeedForTests(77);
  const fs::path out = Dir / "out.eml";
  ASSERT_TRUE(cli.SendToFileSync(out.string())) << cli.ErrorMessage();
  EXPECT_EQ(cli.SendMode, smtpToSocket) << "restored";
  EXPECT_EQ(responses.back(), "200 Message sent to file");
  std::string written = ReadAll(out);
  // Copied now, because sending the message again gives the client new boundaries.
  const std::string boundaries[] = {cli.OuterBoundary(), cli.MiddleBoundary(), cli.InnerBoundary()};

  SetRandomSeedForTests(77);
  ASSERT_TRUE(cli.OpenSync()) << cli.ErrorMessage();
  ASSERT_TRUE(cli.MailSync()) << cli.ErrorMessage();
  EXPECT_TRUE(cli.QuitSync());
  std::string received = peer.Message(1);
  // Puts the file's boundaries into the received text, so the comparison does not depend on both
  // runs drawing the same ones. The size check below still holds only because a boundary and its
  // replacement have the same length.
  ReplaceAll(received, cli.OuterBoundary(), boundaries[0]);
  ReplaceAll(received, cli.MiddleBoundary(), boundaries[1]);
  ReplaceAll(received, cli.InnerBoundary(), boundaries[2]);

  EXPECT_EQ(static_cast<std::int64_t>(written.size()), size);
  EXPECT_EQ(static_cast<std::int64_t>(received.size()), size);
  EXPECT_EQ(written, received);
}

// 1482 is 26 times 57, and 57 bytes fill one base64 line of 76 characters, so that attachment ends
// on a full line. The size 0 covers a part without content.
INSTANTIATE_TEST_SUITE_P(
    HighLevel, MessageSize,
    ::testing::Values(TSizeCase{"PlainText", false, {}, 0},
                      // 3000, 3001 and 3002 bytes end their base64 on "", "==" and "=".
                      TSizeCase{"PlainWithEachBase64Ending", false, {3000, 3001, 3002, 0, 1482}, 0},
                      TSizeCase{"HtmlWithImagesAndAttachments", true, {3000, 3001, 3002}, 2},
                      TSizeCase{"HtmlWithImagesOnly", true, {}, 1}),
    [](const auto& param) { return std::string(param.param.name); });

// A file of a given length that fails every read: only its length can be learnt.
class TUnreadableBuf : public std::streambuf {
 public:
  explicit TUnreadableBuf(std::streamoff size) : FSize(size) {}
  int Reads = 0;

 protected:
  // Keeps no position: a seek from the end answers with the size, any other with the offset it was
  // given. For a size of 3001, seekoff(0, end) returns 3001, but a tellg afterwards returns 0, so
  // the length must be taken from the seek itself.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    return dir == std::ios_base::end ? pos_type(FSize + off) : pos_type(off);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override { return pos; }
  // No buffer is ever set, so a read of any kind ends up here. An istream turns the exception into
  // badbit, which a caller may overlook; the counter is what proves that nothing was read.
  int_type underflow() override {
    ++Reads;
    throw std::runtime_error("read");
  }

 private:
  std::streamoff FSize;
};

TEST(HighLevel, SizeOfABase64AttachmentIsComputedWithoutReadingIt) {
  const fs::path f = fs::temp_directory_path() / ("qor-noread-" + std::to_string(::getpid()));
  std::ofstream(f) << "placeholder";
  for (std::int64_t n : {20 * 1024 * 1024, 3001, 1}) {
    SCOPED_TRACE(n);
    TSslHtmlSmtpCli cli;
    cli.SetContentType(smtpPlainText);
    cli.SetMailMessage(TStringList{"see attachment"});
    cli.SetEmailFiles(TStringList{f.string()});
    TUnreadableBuf* buf = nullptr;
    cli.OnFileOpen = [&](TComponent*, int, const std::string&, std::unique_ptr<std::istream>& s) {
      auto b = std::make_shared<TUnreadableBuf>(n);
      buf = b.get();
      // The istream does not own its buffer, so Keep holds it and buf stays valid for the check
      // after the run. Another open replaces Keep and frees the earlier buffer, which limits this
      // to one live stream at a time.
      s = std::make_unique<std::istream>(b.get());
      Keep = b;
    };
    bool done = false;
    int code = -1;
    cli.OnRequestDone = [&](TComponent*, TSmtpRequest, std::uint16_t c) {
      done = true;
      code = c;
    };
    // Measures the same message without the attachment, as the base to which the encoded size is
    // added.
    const std::int64_t empty = [&] {
      TSslHtmlSmtpCli plain;
      plain.SetContentType(smtpPlainText);
      plain.SetMailMessage(TStringList{"see attachment"});
      bool d = false;
      plain.OnRequestDone = [&](TComponent*, TSmtpRequest, std::uint16_t) { d = true; };
      plain.CalcMsgSize();
      RunUntil([&] { return d; });
      return plain.MessageSize();
    }();
    cli.CalcMsgSize();
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_EQ(code, 0);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->Reads, 0);
    // Every 3 bytes, the last group rounded up, become 4 characters, and each line of up to 76
    // characters adds CR and LF. For 3001 bytes: 1001 groups give 4004 characters on 53 lines, so
    // 4004 + 106 = 4110.
    const std::int64_t c = (n + 2) / 3 * 4, encoded = c + (c + 75) / 76 * 2;
    // The part headers and boundaries come on top of the encoded content.
    EXPECT_GT(cli.MessageSize(), empty + encoded);
    EXPECT_LT(cli.MessageSize(), empty + encoded + 600);
  }
  fs::remove(f);
}

// An attachment that cannot be read fails each form of the message with 500 and its name: the
// step of Mail (not an abort), the file (closed, the run not left open) and the size.
TEST(HighLevel, AnUnreadableAttachmentFailsMailFileAndSizeWithItsName) {
  const fs::path dir = fs::temp_directory_path() / ("qor-unread-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string missing = (dir / "missing.pdf").string();
  TPeerServer peer;
  ASSERT_TRUE(peer.Running());
  // The form is also the request's name in the event, which is why the expected text below is
  // built from it.
  for (const char* form : {"Mail", "ToFile", "CalcMsgSize"}) {
    SCOPED_TRACE(form);
    TSslRecClient cli;
    cli.Prepare(peer);
    cli.SetMailMessage(TStringList{"see attachment"});
    // The file must exist while the list is set and be gone when the message is built, so every
    // round creates and removes it again.
    std::ofstream(missing) << "gone before it is read";
    cli.SetEmailFiles(TStringList{missing});
    fs::remove(missing);
    const std::string f(form);
    if (f == "Mail") {
      ASSERT_TRUE(cli.OpenSync());
      // Drops the event of Open, or the wait below would end before Mail has done anything.
      cli.Events.clear();
      cli.Mail();
    } else if (f == "ToFile") {
      cli.SendMode = smtpToStream;
      cli.SendToFile((dir / "out.eml").string());
    } else {
      cli.CalcMsgSize();
    }
    ASSERT_TRUE(RunUntil([&] { return !cli.Events.empty(); }, 10000));
    RunFor(50);
    EXPECT_EQ(cli.Events, std::vector<std::string>{"RequestDone " + f + " 500"});
    // rfind with position 0 matches at the start only, so this checks a prefix and leaves the rest
    // of the message open.
    EXPECT_EQ(cli.ErrorMessage().rfind("500 Attachment \"" + missing + "\" cannot be read", 0), 0u)
        << cli.ErrorMessage();
    EXPECT_EQ(cli.State(), smtpReady);
    cli.Abort();
  }
  EXPECT_EQ(peer.Message(1), "") << "the server keeps nothing of the message";
  fs::remove_all(dir);
}

TEST(HighLevel, AbortDuringSendToFileEndsItWith426AndClosesTheFile) {
  const fs::path out = fs::temp_directory_path() / ("qor-abort-" + std::to_string(::getpid()));
  TSslRecClient cli;
  TStringList lines;
  for (int i = 0; i < 1000; ++i) lines.Add("line " + std::to_string(i));
  cli.SetMailMessage(lines);
  int sent = 0;
  // The loop runs between two lines, so the owner can abort in the middle.
  cli.OnMessageDataSent = [&](TComponent*, int) {
    // Equality makes this fire once, at the tenth call, with most of the 1000 lines still to come.
    if (++sent == 10) cli.Abort();
  };
  cli.SendMode = smtpToStream;
  cli.SendToFile(out.string());
  ASSERT_TRUE(RunUntil([&] { return !cli.Events.empty(); }));
  EXPECT_EQ(cli.Events, std::vector<std::string>{"RequestDone ToFile 426"});
  EXPECT_EQ(cli.LastResponse(), "426 Operation aborted.");
  EXPECT_EQ(cli.State(), smtpReady);
  EXPECT_GT(fs::file_size(out), 0u) << "closed, so what was written is on disk";
  fs::remove(out);
}

// The path is looked at after it is opened: a FIFO or a device that appeared there since the
// caller checked it fails at once (no wait for a reader), and a regular file is replaced whole.
TEST(HighLevel, SendToFileWritesOnlyARegularFileAndNeverWaitsOnAFifo) {
  const fs::path dir = fs::temp_directory_path() / ("qor-tofile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "fifo.eml", longer = dir / "old.eml";
  // Opening a FIFO for writing normally blocks until a reader appears, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Longer than the new message on purpose: if it were overwritten without being cut, its length
  // would stay 100000.
  std::ofstream(longer) << std::string(100000, 'x');
  struct Case {
    fs::path Path;
    bool Ok;
  } cases[] = {{fifo, false}, {"/dev/null", false}, {longer, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path.string());
    TSslRecClient cli;
    cli.SetMailMessage(TStringList{"short"});
    cli.SendMode = smtpToStream;
    EXPECT_EQ(cli.SendToFileSync(c.Path.string()), c.Ok) << cli.ErrorMessage();
    if (!c.Ok) {
      EXPECT_NE(cli.ErrorMessage().find("Cannot create file"), std::string::npos);
    }
  }
  EXPECT_LT(fs::file_size(longer), 100000u) << "nothing of the old file is left after the message";
  EXPECT_TRUE(fs::is_fifo(fifo));
  fs::remove_all(dir);
}

// ---- blocking forms ----

TEST(HighLevel, BlockingConnectToASilentServerEndsAtItsDeadlineOrWhenTheApplicationEnds) {
  // Timeout 1: aborted after a second; Timeout 0: waits until the application terminates.
  for (int timeout : {1, 0}) {
    SCOPED_TRACE(timeout);
    TPeerServer peer({"--silent"});
    ASSERT_TRUE(peer.Running());
    TSslHtmlSmtpCli cli;
    cli.Host = "127.0.0.1";
    cli.Port = peer.Port;
    cli.Timeout = timeout;
    asio::steady_timer t(Application().Io(), std::chrono::milliseconds(1500));
    // With Timeout 1 the timer has no handler and does nothing; with 0 it is the one thing that
    // ends the wait.
    if (timeout == 0) t.async_wait([](const std::error_code&) { Application().Terminate(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cli.ConnectSync());
    const auto took = std::chrono::steady_clock::now() - start;
    // The limits lie 100 ms below the nominal 1000 and 1500, to allow for timer inaccuracy.
    EXPECT_GE(took, std::chrono::milliseconds(timeout ? 900 : 1400));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(cli.ErrorMessage(), "426 Timeout");
    EXPECT_EQ(cli.StatusCode(), 426);
    EXPECT_EQ(cli.State(), smtpReady);
    EXPECT_FALSE(cli.Connected());
    // Takes back Terminate, so that the next test finds a loop that runs.
    Application().Reset();
  }
}

TEST(HighLevel, BlockingFormsReportFailuresAndRequestsThatCannotStart) {
  TTcpPeer peer;
  TSslHtmlSmtpCli cli;
  cli.Host = "127.0.0.1";
  cli.Port = peer.Port();
  EXPECT_FALSE(cli.MailFromSync()) << "not connected: cannot start";
  cli.Connect();
  peer.Send("220 scripted\r\n");
  // The state is ready before a connection exists too, so it takes both conditions to know that
  // the greeting has been handled.
  ASSERT_TRUE(RunUntil([&] { return cli.State() == smtpReady && cli.Connected(); }));
  EXPECT_FALSE(cli.ConnectSync()) << "already connected";
  // The server drops the connection without answering: 10004, which is no success.
  asio::steady_timer t(Application().Io(), std::chrono::milliseconds(200));
  // The blocking call below runs the loop, so this fires while the client is waiting for the reply
  // to MAIL.
  t.async_wait([&](const std::error_code&) { peer.Close(); });
  EXPECT_FALSE(cli.MailFromSync());
  EXPECT_EQ(cli.State(), smtpReady);
  // An empty name is an error of the caller and throws, unlike the failures above, which return
  // false.
  EXPECT_THROW(cli.SendToFileSync(""), SmtpException);
}

}  // namespace
}  // namespace qor::test
