// Engine behaviour that transcripts cannot express: text helpers (tables), the header phase of
// the pump, failing hooks and handlers, overlong reply lines, and a failure injected at every
// operation of a whole session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SmtpTestSupport.h"
#include "smtp/SmtpAddress.h"

namespace qor::test {
namespace {

// The rows fix how the split is decided. Angle brackets win, and an unclosed one takes the rest of
// the text. Without brackets the first part is the name and the rest the address; a lone word
// counts as an address only if it has an "@". Enclosing quotes are removed, but spaces inside the
// brackets stay.
TEST(SmtpAddress, ParseAddress) {
  struct Case {
    const char* in;
    const char* name;
    const char* addr;
  } cases[] = {
      {"\"Doe, John\" <john@example.com>", "Doe, John", "john@example.com"},
      {"John john@example.com", "John", "john@example.com"},
      {"john@example.com John", "john@example.com", "John"},  // no swap: the address is set
      {"john@example.com", "", "john@example.com"},
      {"  John Doe  <john@example.com>", "John Doe", "john@example.com"},
      {"<john@example.com>", "", "john@example.com"},
      {"'Single' <s@example.com>", "Single", "s@example.com"},
      {"\"Quoted\" plain@example.com", "Quoted", "plain@example.com"},
      {"Name <open@example.com", "Name", "open@example.com"},
      {"Name < spaced@example.com >", "Name", " spaced@example.com "},
      {"", "", ""},
      {"   ", "", ""},
      {"nobody", "nobody", ""},
  };
  for (const auto& c : cases) {
    auto r = ParseAddress(c.in);
    EXPECT_EQ(r.DisplayName, c.name) << c.in;
    EXPECT_EQ(r.Address, c.addr) << c.in;
  }
}

TEST(SmtpAddress, AddRcptNamesAppendsItemsOfAllThreeLists) {
  TCustomSmtpClient cli;
  cli.RcptName.Add("kept@example.com");
  // Commas and semicolons both separate, except inside quotes, where an escaped quote does not end
  // the quoted part. Blank items are dropped, and the others are stored with their quotes and
  // brackets as given.
  cli.AddRcptNames("a@x.com; \"Doe, Jane\" <b@x.com>, c@x.com", " ,;d@x.com;; ",
                   "\"q\\\"uote, d\" <e@x.com>");
  EXPECT_EQ(cli.RcptName, (TStringList{"kept@example.com", "a@x.com", "\"Doe, Jane\" <b@x.com>",
                                       "c@x.com", "d@x.com", "\"q\\\"uote, d\" <e@x.com>"}));
}

TEST(SmtpText, DotStuff) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {".", ".."},
      {".a", "..a"},
      {"a.b", "a.b"},
      {"..", "..."},
      {"a\r\n.b", "a\r\n..b"},
      {".\r\n.", "..\r\n.."},
      {"a\r\n", "a\r\n"},
      {"a\n.b", "a\n.b"},  // only CR LF ends a line
  };
  // Starts with old content and is shared by all rows, so text left from an earlier call would
  // show up in a result.
  std::string scratch = "left over";
  for (const auto& c : cases) EXPECT_EQ(DotStuff(c.in, scratch), c.out) << c.in;
}

TEST(SmtpText, ParseReplyCode) {
  struct Case {
    const char* in;
    int code;
    bool cont;
  } cases[] = {
      {"250 ok", 250, false},   {"250-ok", 250, true},   {"250", 250, false},
      {" \t250 x", 250, false}, {"+354 go", 354, false}, {"-421-x", 421, true},
      {"hello", 0, false},      {"", 0, false},          {"99999999999 x", 999999, false},
  };
  for (const auto& c : cases) {
    // Set to the opposite of the expected value, so a call that leaves the flag untouched fails
    // the row.
    bool cont = !c.cont;
    EXPECT_EQ(ParseReplyCode(c.in, cont), c.code) << c.in;
    EXPECT_EQ(cont, c.cont) << c.in;
  }
}

// An automatic server on the in-memory stream: greets, accepts everything, closes after QUIT.
void AutoServer(TMemorySocket* s) {
  // Held by shared_ptr because the handler lives on in the socket after this function returns, and
  // copies of it must see the same state.
  auto inData = std::make_shared<bool>(false);
  s->PeerAuto = [s, inData](const std::string& line) {
    if (*inData) {
      // While the message is arriving no line gets an answer until the lone dot. A body line
      // consisting of a dot arrives as "..", so it cannot end the message early.
      if (line == ".\r\n") {
        *inData = false;
        s->PeerSend("250 queued\r\n");
      }
      return;
    }
    // All verbs used here have four letters; those without a branch of their own, such as MAIL and
    // RCPT, get the plain 250.
    std::string verb = line.substr(0, 4);
    if (verb == "EHLO")
      s->PeerSend("250-mail.example\r\n250 SIZE 1000\r\n");
    else if (verb == "DATA") {
      *inData = true;
      s->PeerSend("354 go\r\n");
    } else if (verb == "QUIT") {
      s->PeerSend("221 bye\r\n");
      s->PeerClose();
    } else
      s->PeerSend("250 ok\r\n");
  };
}

// Finishing the connect makes DoneCount 1, which is why the tests wait for 2 after their own
// request. A failed ASSERT here leaves only this helper, not the calling test.
void ConnectTo(TRecordingClient& cli, TMemorySocket* mem) {
  cli.Host = "127.0.0.1";
  cli.Connect();
  mem->PeerSend("220 mail.example\r\n");
  ASSERT_TRUE(RunUntil([&] { return cli.DoneCount == 1; }));
}

class THeaderClient : public TRecordingClient {
 public:
  using TRecordingClient::TRecordingClient;

 protected:
  // One line for each case of the header phase: a leading dot, a line the hook replaces, a line
  // too long for the buffer, and the empty line that ends the header.
  void BuildHeaderLines() override {
    HdrLines().Clear();
    HdrLines().Add(".Header: kept as is");
    HdrLines().Add("Subject: old");
    HdrLines().Add(std::string(3000, 'h'));
    HdrLines().Add("");
  }
};

TEST(SmtpCapabilities, EhloReplyIsParsedOnceIntoOneRecord) {
  TSmtpReply reply;
  reply.Code = 250;
  reply.Lines = {"250-mail.example greets you",
                 "250-AUTH login PLAIN",
                 "250-AUTH=LOGIN CRAM-MD5",
                 "250-STARTTLS now",  // a keyword with parameters is not STARTTLS
                 "250-SIZE 35882577",
                 "250-SIZE 1",
                 "250 starttls"};
  TSmtpCapabilities caps;
  caps.Parse(reply);
  // LOGIN is offered on both lines but listed once, in the order first seen; names are put in
  // upper case, and the "AUTH=" spelling counts like "AUTH ".
  EXPECT_EQ(caps.Auth, (TStringList{"LOGIN", "PLAIN", "CRAM-MD5"}));
  EXPECT_TRUE(caps.Size);
  EXPECT_EQ(caps.MaxSize, 35882577);  // the first SIZE line counts
  // Only the last line can set this, so it also shows that the keyword is matched without regard
  // to case.
  EXPECT_TRUE(caps.StartTls);
  caps.ClearList();
  EXPECT_TRUE(caps.Auth.Empty());
  EXPECT_FALSE(caps.Size || caps.StartTls);
}

TEST(SmtpEngine, EhloReplyIsKeptAsOneValueWithItsLines) {
  auto* mem = new TMemorySocket;
  TRecordingClient cli(mem);
  ConnectTo(cli, mem);
  cli.Ehlo();
  // No automatic server is attached here, so the test itself supplies the reply once the command
  // has been started.
  mem->PeerSend("250-mail.example\r\n250-AUTH PLAIN\r\n250 SIZE 1000\r\n");
  ASSERT_TRUE(RunUntil([&] { return cli.DoneCount == 2; }));
  EXPECT_EQ(cli.LastReply().Code, 250);
  EXPECT_EQ(cli.LastReply().Lines,
            (std::vector<std::string>{"250-mail.example", "250-AUTH PLAIN", "250 SIZE 1000"}));
  EXPECT_TRUE(cli.EsmtpSupported());
  EXPECT_EQ(cli.AuthTypesSupported(), TStringList{"PLAIN"});
  EXPECT_EQ(cli.MaxMessageSize(), 1000);
}

TEST(SmtpPump, SizeCalculationLeavesSendModeAndDisplayHandlerAlone) {
  auto* mem = new TMemorySocket;
  TRecordingClient cli(mem);
  cli.OwnHeaders = true;
  std::vector<std::pair<TSmtpSendMode, bool>> seen;
  // Clearing more on the third call ends the message and that call's text does not count: two
  // lines of "line" plus CR LF make 2 * 6 = 12 bytes, although the handler runs three times.
  cli.OnGetData = [&](TComponent*, int lineNum, char* buf, int, bool& more) {
    seen.emplace_back(cli.SendMode, static_cast<bool>(cli.OnDisplay));
    std::strcpy(buf, "line");
    more = lineNum < 3;
  };
  ConnectTo(cli, mem);
  cli.CalcMsgSize();
  ASSERT_TRUE(RunUntil([&] { return cli.DoneCount == 2; }));
  EXPECT_EQ(cli.MessageSize(), 12);
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& [mode, display] : seen) {
    EXPECT_EQ(mode, smtpToSocket);
    EXPECT_TRUE(display);
  }
  // The counted lines are not shown.
  EXPECT_EQ(std::count(cli.Log.begin(), cli.Log.end(), "Display > line"), 0);
}

TEST(SmtpPump, HeaderLinesPassTheHookUnstuffedThenBodyLinesAreStuffed) {
  auto* mem = new TMemorySocket;
  THeaderClient cli(mem);
  AutoServer(mem);
  // The hook edits the line in place, within the buffer size it is given.
  cli.OnHeaderLine = [](TComponent*, char* line, int size) {
    EXPECT_EQ(size, TCustomSmtpClient::kDataBufSize);
    if (std::string(line) == "Subject: old") std::snprintf(line, size, "Subject: new");
  };
  cli.Body = {".body"};
  ConnectTo(cli, mem);
  cli.Data();
  ASSERT_TRUE(RunUntil([&] { return cli.DoneCount == 2; }));
  EXPECT_EQ(cli.Events.back(), "RequestDone Data 0");
  // Connecting sends nothing, so the outbound bytes start with DATA. The 3000 characters are cut
  // to the buffer size less one for the terminator, and only the body line has its dot doubled.
  std::string want = "DATA\r\n.Header: kept as is\r\nSubject: new\r\n" +
                     std::string(TCustomSmtpClient::kDataBufSize - 1, 'h') +
                     "\r\n\r\n..body\r\n.\r\n";
  EXPECT_EQ(mem->Outbound(), want);
}

TEST(SmtpPump, FailingOrOverlongProducerStillEndsTheMessage) {
  auto* mem = new TMemorySocket;
  TRecordingClient cli(mem);
  AutoServer(mem);
  cli.OwnHeaders = true;
  cli.OnGetData = [](TComponent*, int lineNum, char* buf, int maxLen, bool&) {
    if (lineNum == 1) {  // writes past its length and forgets the terminator
      // Fills two bytes more than allowed and leaves no terminator; the test relies on the
      // engine's buffer having room for them. The line sent is still cut to kDataBufSize - 1
      // characters.
      std::memset(buf, 'x', maxLen + 2);
      return;
    }
    // The exception on the second call is taken as the end of the text: it does not reach the
    // test, the closing dot is sent and the request ends with 0.
    throw std::runtime_error("attachment vanished");
  };
  ConnectTo(cli, mem);
  cli.Data();
  ASSERT_TRUE(RunUntil([&] { return cli.DoneCount == 2; }));
  EXPECT_EQ(cli.Events.back(), "RequestDone Data 0");
  EXPECT_EQ(mem->Outbound(),
            "DATA\r\n" + std::string(TCustomSmtpClient::kDataBufSize - 1, 'x') + "\r\n.\r\n");
}

TEST(SmtpReply, OverlongReplyLineEndsRequestAndCloses) {
  // The limit has to work both for a line that is still growing and for one that arrives complete,
  // as waiting for a line end that never comes would hang the request.
  for (bool withLineEnd : {false, true}) {
    auto* mem = new TMemorySocket;
    TRecordingClient cli(mem);
    ConnectTo(cli, mem);
    cli.MailFrom();
    std::string flood(TCustomSmtpClient::kReplyLineLimit + 100, '2');
    mem->PeerSend(flood + (withLineEnd ? "\r\n" : ""));
    ASSERT_TRUE(RunUntil([&] { return cli.DoneCount == 2; })) << withLineEnd;
    RunFor(10);
    // The order is part of the check: the session is reported closed before the open request ends
    // with its error.
    EXPECT_EQ(std::vector<std::string>(cli.Events.end() - 2, cli.Events.end()),
              (std::vector<std::string>{"SessionClosed 0", "RequestDone MailFrom 10040"}));
    EXPECT_EQ(cli.LastResponse(), "500 Reply line longer than 8192 bytes (#10040)");
    EXPECT_FALSE(cli.Connected());
  }
}

// A request started from OnRequestDone in the wrong state: the exception goes to the
// background-exception handling, which aborts the client unless the handler forbids it.
TEST(SmtpBgException, FromOnRequestDone) {
  struct Case {
    bool handler;
    bool canAbort;
    bool wantConnected;
  } cases[] = {{true, true, false}, {true, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    auto* mem = new TMemorySocket;
    TRecordingClient cli(mem);
    std::string seen;
    if (c.handler)
      cli.OnBgException = [&](TComponent*, const std::exception& e, bool& canAbort) {
        seen = e.what();
        canAbort = c.canAbort;
      };
    // This handler belongs to the application, not to the client, and captures a local variable by
    // reference; it is therefore cleared below before seen goes out of scope.
    Application().OnException = [&](TComponent*, const std::exception& e) {
      seen = std::string("app: ") + e.what();
    };
    cli.AfterDone = [&](TSmtpRequest rq, std::uint16_t) {
      // AfterDone also runs for the MailFrom that the abort ends; without this test it would start
      // new requests from there.
      if (rq != smtpConnect) return;
      cli.MailFrom();
      cli.MailFrom();  // throws: the first is open
    };
    ConnectTo(cli, mem);
    RunFor(20);
    Application().OnException = nullptr;
    // The "app: " prefix tells which handler got the exception: the application's is used only
    // when the client has none.
    EXPECT_EQ(seen, std::string(c.handler ? "" : "app: ") + "SMTP component not ready");
    EXPECT_EQ(cli.Connected(), c.wantConnected);
    if (!c.wantConnected) {
      // The first MailFrom was still open, so the abort has to end it, with 10004, instead of
      // leaving it without a result.
      EXPECT_EQ(cli.Events.back(), "RequestDone MailFrom 10004");
    }
  }
}

// A whole session (connect, EHLO, MAIL, three RCPT, DATA, QUIT) with the server's bytes in
// 1-byte pieces, failing at its Nth socket operation for every N: every request started ends
// exactly once, and the one open at the failure ends with an error.
TEST(SmtpFaults, FailureAtEveryOperationEndsTheOpenRequestOnce) {
  // Has no upper bound of its own: each round moves the failure one operation further, until a
  // session ends before reaching it.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing operation " + std::to_string(n));
    auto* mem = new TMemorySocket;
    mem->PieceSize = 1;
    mem->FailAtOp = n;
    AutoServer(mem);
    TRecordingClient cli(mem);
    cli.Host = "127.0.0.1";
    cli.SignOn = "me";
    cli.OwnHeaders = true;
    cli.Body = {"Subject: x", "", "line 1", ".line 2"};
    cli.AddRcptNames("a@x.com, b@x.com, c@x.com", "", "");
    TSessionChain chain;
    auto& started = chain.Started;
    auto& done = chain.Done;
    chain.Begin(cli);
    mem->PeerSend("220 mail.example\r\n");
    ASSERT_TRUE(RunUntil([&] { return chain.Finished; }));
    // Gives a second, wrong completion time to arrive, so that the size comparison below would
    // catch it.
    RunFor(5);
    ASSERT_EQ(done.size(), started.size());
    for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].first, started[i]);
    // Fewer operations than n means the failure never happened. That run must end with a
    // successful QUIT, and it also proves that every earlier operation has been tried.
    bool failed = mem->OpCount >= n;
    if (!failed) {
      EXPECT_EQ(done.back(), std::make_pair(smtpQuit, 0));
      break;
    }
    // The failure either failed the open request or came with the close that ends QUIT.
    EXPECT_TRUE(done.back().second != 0 || done.back().first == smtpQuit);
    // Stops the test should the operation count keep growing with n, which would otherwise loop
    // forever.
    ASSERT_LT(n, 2000);
  }
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// No command ever carries CR, LF or NUL: an address holding one is refused before anything of
// the transaction is sent, and any other command holding one is not written.
TEST(SmtpEngine, LineBreaksInCommandsAreRefusedBeforeAnythingIsSent) {
  // One value each with CR LF, NUL and a lone LF. The explicit length of 15 (13 characters, the
  // NUL and "b") is needed because a plain literal would end at the NUL.
  const std::string kBad[] = {"ops@example.com>\r\nRSET\r\nMAIL FROM:<x@example.com",
                              std::string("a@example.com\0b", 15), "a@example.com\nRSET"};
  enum TOp { opMailFrom, opRcptTo, opMail, opVrfy };
  for (const std::string& bad : kBad) {
    for (TOp op : {opMailFrom, opRcptTo, opMail, opVrfy}) {
      auto* mem = new TMemorySocket;
      TRecordingClient cli(mem);
      cli.FromName = op == opMailFrom ? bad : "from@example.com";
      // The bad recipient comes second, after a good one, so Mail passes only if all addresses are
      // checked before the first command goes out.
      cli.RcptName = op == opVrfy
                         ? TStringList{"to@example.com"}
                         : TStringList{"to@example.com", op == opMailFrom ? "b@x.com" : bad};
      // Vrfy takes its argument from HdrTo, so there the bad value goes into this field while the
      // sender and recipient stay valid.
      cli.HdrTo = op == opVrfy ? bad : "to@example.com";
      ConnectTo(cli, mem);
      const std::size_t before = mem->Outbound().size();
      switch (op) {
        case opMailFrom: cli.MailFrom(); break;
        case opRcptTo: cli.RcptTo(); break;
        case opMail: cli.Mail(); break;
        case opVrfy: cli.Vrfy(); break;
      }
      // The refusal is not thrown: the request ends through the normal completion event, so
      // DoneCount still reaches 2.
      ASSERT_TRUE(RunUntil([&] { return cli.DoneCount == 2; })) << op;
      EXPECT_EQ(mem->Outbound().size(), before) << op << " " << mem->Outbound();
      // The text after the last space of the event is the error code.
      EXPECT_EQ(cli.Events.back().substr(cli.Events.back().rfind(' ') + 1), "500") << op;
      EXPECT_NE(cli.LastResponse().find("CR, LF or NUL"), std::string::npos) << op;
      EXPECT_EQ(cli.LastResponse().find('\r'), std::string::npos);  // the value is not echoed
    }
  }
}

}  // namespace
}  // namespace qor::test
