// Whole sends as the program makes them, byte for byte: every command and message line the
// client wrote, every event in order. The transcripts in data/wire were recorded from the
// engine and composers as they were; a change to either that alters a single byte on the wire
// or the order of events shows here. QOR_WIRE_RECORD=1 rewrites them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/Clock.h"
#include "platform/LineSocket.h"
#include "smtp/HtmlSmtpCli.h"
#include "smtp/MimeRandom.h"
#include "support/MemorySocket.h"
#include "support/RunLoop.h"
#include "support/TempDir.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// The sender's client over the in-memory stream, recording what the owner sees.
class TWireClient : public TSslHtmlSmtpCli {
 public:
  // Takes ownership of mem, though the test keeps the raw pointer to play the server and to read
  // what was written.
  explicit TWireClient(TMemorySocket* mem) : FMem(mem) {
    OnCommand = [this](TComponent*, const std::string& m) { Log << "Command " << m << "\n"; };
    OnResponse = [this](TComponent*, const std::string& m) { Log << "Response " << m << "\n"; };
    OnSessionConnected = [this](TComponent*, std::uint16_t e) {
      Log << "SessionConnected " << e << "\n";
    };
    OnSessionClosed = [this](TComponent*, std::uint16_t e) {
      Log << "SessionClosed " << e << "\n";
    };
  }
  std::ostringstream Log;

 protected:
  // Gives the one stream away; a second call finds FMem null and returns null, so a client serves
  // a single connection.
  std::unique_ptr<TLineSocket> CreateSocket() override {
    if (FMem) return std::move(FMem);
    return nullptr;
  }

 private:
  std::unique_ptr<TMemorySocket> FMem;
};

// A server that greets, offers AUTH LOGIN and CRAM-MD5, and answers each command from a table;
// Refuse names a command verb answered with 550.
void Serve(TMemorySocket* s, const std::string& refuse) {
  // Shared pointers because the handler outlives this call, and the answer to a line depends on
  // the state earlier lines left.
  auto inData = std::make_shared<bool>(false);
  auto authStep = std::make_shared<int>(0);
  s->PeerAuto = [s, inData, authStep, refuse](const std::string& line) {
    // Message lines are taken first, so body text that looks like a command gets no reply; only a
    // lone dot ends the message.
    if (*inData) {
      if (line == ".\r\n") {
        *inData = false;
        s->PeerSend("250 2.0.0 queued as 1\r\n");
      }
      return;
    }
    // Counts the client lines still due. AUTH LOGIN sets 2: the first line brings it to 1 and gets
    // the second prompt, the next brings it to 0 and gets 235. CRAM-MD5 sets 1, so its single
    // answer is accepted at once. What the lines hold is judged only by the transcript.
    if (*authStep > 0) {
      s->PeerSend(--*authStep > 0 ? "334 UGFzc3dvcmQ6\r\n" : "235 2.7.0 accepted\r\n");
      return;
    }
    const std::string verb = line.substr(0, 4);
    // A prefix match, ahead of the verbs: "RCPT TO:<cc@" refuses one recipient and lets the others
    // through. The empty check is needed because rfind of an empty string at 0 matches every line.
    if (!refuse.empty() && line.rfind(refuse, 0) == 0)
      s->PeerSend("550 5.1.1 refused\r\n");
    else if (verb == "EHLO")
      s->PeerSend("250-mail.example\r\n250-AUTH LOGIN CRAM-MD5\r\n250 SIZE 100000\r\n");
    else if (line.rfind("AUTH LOGIN", 0) == 0) {
      *authStep = 2;
      s->PeerSend("334 VXNlcm5hbWU6\r\n");
    } else if (line.rfind("AUTH CRAM-MD5", 0) == 0) {
      *authStep = 1;
      s->PeerSend("334 PDQxOTI5NDIzNDEuMTI4Mjg0NzJAc291cmNlZm91ci5hbmRyZXcuY211LmVkdT4=\r\n");
    } else if (verb == "DATA") {
      *inData = true;
      s->PeerSend("354 go ahead\r\n");
    } else if (verb == "QUIT") {
      s->PeerSend("221 bye\r\n");
      s->PeerClose();
    } else
      s->PeerSend("250 ok\r\n");
  };
}

// Pins the clock, time zone and random seed, which are set outside the test object. The destructor
// undoes them even when an ASSERT leaves the test early, so later tests do not inherit them.
struct TFixedWorld {
  TFixedWorld() {
    SetNowForTests([] {
      TDateTime d;
      d.Year = 2021, d.Month = 11, d.Day = 2, d.Hour = 9, d.Minute = 5, d.Second = 41;
      return d;
    });
    SetTimeZoneBiasForTests([] { return -60; });
    SetRandomSeedForTests(42);
  }
  ~TFixedWorld() {
    SetNowForTests({});
    SetTimeZoneBiasForTests({});
    ResetRandomForTests();
  }
};

struct TWireCase {
  const char* Name;
  bool Html;
  TSmtpAuthType Auth;
  bool ErrorReportForm;  // the error report's settings: 7bit, UTF-8, no folding
  const char* Refuse;    // a command answered with 550, or ""
  bool VanishingAttachment;
};

std::ostream& operator<<(std::ostream& os, const TWireCase& c) {
  return os << c.Name;
}

class Wire : public ::testing::TestWithParam<TWireCase> {};

// Runs the program's request sequence; the first failure aborts the client.
void RunSequence(TWireClient& cli, TMemorySocket* mem) {
  bool finished = false;
  cli.OnRequestDone = [&](TComponent*, TSmtpRequest rq, std::uint16_t code) {
    // The request goes into the transcript as its number, so reordering TSmtpRequest changes the
    // recorded files.
    cli.Log << "RequestDone " << int(rq) << " " << code << "\n";
    if (code) {
      cli.Log << "LastResponse " << cli.LastResponse() << "\n";
      cli.Log << "ErrorMessage " << cli.ErrorMessage() << "\n";
      cli.Abort();
      finished = true;
      return;
    }
    const bool auth = cli.AuthType != smtpAuthNone;
    // Each finished request starts the next: with a login EHLO, AUTH, MAIL FROM; without one HELO,
    // MAIL FROM. Quit falls to default and ends the run.
    switch (rq) {
      case smtpConnect: auth ? cli.Ehlo() : cli.Helo(); break;
      case smtpEhlo: cli.Auth(); break;
      case smtpAuth:
        cli.FromName = "sender@example.com";
        cli.MailFrom();
        break;
      case smtpHelo: cli.MailFrom(); break;
      case smtpMailFrom: cli.RcptTo(); break;
      case smtpRcptTo: cli.Data(); break;
      case smtpData: cli.Quit(); break;
      default: finished = true; break;
    }
  };
  cli.Connect();
  // PeerAuto only answers lines, so the greeting that starts the session has to be pushed by hand.
  mem->PeerSend("220 mail.example ESMTP\r\n");
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  RunFor(20);  // a late second request-done would show here
}

TEST_P(Wire, SendIsByteForByteTheRecordedOne) {
  const TWireCase& c = GetParam();
  TFixedWorld world;
  const TempDir temp{"qor_wire"};
  const fs::path& dir = temp.path;
  std::ofstream(dir / "logo.gif", std::ios::binary) << std::string("GIF89a\x01\x00\x01\x00", 10);
  std::ofstream(dir / "report.txt", std::ios::binary) << "line one\r\nline two\r\n";
  std::ofstream(dir / "data.bin", std::ios::binary) << std::string(300, '\xA7');

  auto* mem = new TMemorySocket;
  Serve(mem, c.Refuse);
  TWireClient cli(mem);
  cli.Host = "mail.example";
  cli.SignOn = "client.example";
  cli.ShareMode = smtpShareDenyWrite;
  cli.HdrPriority = smtpPriorityNone;
  cli.SetCharSet("iso-8859-1");
  cli.SetWrapMsgMaxLineLen(76);
  cli.Allow8bitChars = true;
  cli.WrapMessageText = false;
  cli.SetHtmlCharSet("windows-1252");
  cli.ConvertToCharset = !c.ErrorReportForm;
  cli.DefaultEncoding = c.ErrorReportForm ? smtpEnc7bit : smtpEnc8bit;
  cli.FoldHeaders = !c.ErrorReportForm;
  cli.XMailer = "QOREMAIL Ver. 4.00";
  cli.HdrFrom = "Se\xF1or Sender <sender@example.com>";
  cli.HdrTo = "to@example.com, \"Last, First\" <second@example.com>";
  cli.HdrCc = "cc@example.com";
  cli.HdrSubject = "Caf\xE9 report with a subject long enough to be folded by the header builder";
  cli.HdrAsGiven = !c.ErrorReportForm;
  cli.AuthType = c.Auth;
  cli.Username = "user";
  cli.Password = "secret";
  if (c.Auth == smtpAuthNone) cli.FromName = "sender@example.com";
  cli.AddRcptNames(cli.HdrTo, cli.HdrCc, "bcc@example.com");
  if (c.ErrorReportForm) cli.SetCharSet("utf-8");
  TStringList text{
      "Hello,", "",   ".a line that begins with a dot", "caf\xE9 cr\xE8me " + std::string(90, 'w'),
      "-- ",    "end"};
  if (c.Html) {
    cli.SetContentType(smtpHtml);
    cli.PlainText = text;
    cli.HtmlText = TStringList{"<html><body>", "<p>Caf\xE9</p>", "<img src=\"cid:IMAGE1\">",
                               "." + std::string(100, 'x'), "</body></html>"};
    cli.SetEmailImages(TStringList{(dir / "logo.gif").string()});
  } else {
    cli.SetContentType(smtpPlainText);
    cli.PlainText = text;
  }
  if (!c.ErrorReportForm)
    cli.SetEmailFiles(TStringList{(dir / "report.txt").string(), (dir / "data.bin").string()});
  if (c.VanishingAttachment)
    cli.OnAttachHeader = [&](TComponent*, int, const std::string& name, TStringList&) {
      if (name == "data.bin") fs::remove(dir / "data.bin");
    };

  RunSequence(cli, mem);
  ASSERT_NE(mem, nullptr);
  std::string got = "== events\n" + cli.Log.str() + "== wire\n" + mem->Outbound();
  // The temporary folder, the machine's name and the tick count in the HTML boundaries are the
  // only things a run does not fix. The name is masked where it stands, in the Message-ID: a
  // machine called "a" must not turn every "a" of the transcript into a marker.
  got = std::regex_replace(got, std::regex("_NextPart_000_[0-9A-F]{8}_"), "_NextPart_000_TICKS_");
  got = std::regex_replace(got, std::regex("(Message-ID: <[^@>\r\n]*@)[^>\r\n]*>"), "$1HOST>");
  for (std::size_t p; (p = got.find(dir.string())) != std::string::npos;)
    got.replace(p, dir.string().size(), "DIR");

  const fs::path golden = fs::path(QOR_TEST_DATA) / "wire" / (std::string(c.Name) + ".txt");
  if (std::getenv("QOR_WIRE_RECORD")) {
    fs::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary) << got;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, Wire,
    ::testing::Values(
        TWireCase{"PlainWithAttachments", false, smtpAuthNone, false, "", false},
        TWireCase{"PlainAuthLogin", false, smtpAuthLogin, false, "", false},
        TWireCase{"HtmlImagesAttachmentsCramMd5", true, smtpAuthCramMD5, false, "", false},
        TWireCase{"ErrorReport", false, smtpAuthNone, true, "", false},
        TWireCase{"RecipientRefused", false, smtpAuthNone, false, "RCPT TO:<cc@", false},
        TWireCase{"AttachmentVanishes", true, smtpAuthNone, false, "", true}),
    [](const ::testing::TestParamInfo<TWireCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace qor::test
