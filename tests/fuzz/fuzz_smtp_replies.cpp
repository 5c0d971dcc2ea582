// The reply reader, the EHLO capability parser and the AUTH exchanges (NTLM challenges
// included): the input is everything a server says during one session, delivered in pieces of a
// size the first byte chooses, while the client runs EHLO, AUTH, MAIL FROM, two RCPT TO, DATA and
// QUIT, one after the other as long as each succeeds.
#include <cstdio>

#include "../support/MemorySocket.h"
#include "FuzzSupport.h"
#include "platform/Application.h"
#include "smtp/CustomSmtpClient.h"

namespace {

using namespace qor;

class TFuzzClient : public TCustomSmtpClient {
 public:
  explicit TFuzzClient(test::TMemorySocket* mem) : FMem(mem) {}

 protected:
  std::unique_ptr<TLineSocket> CreateSocket() override { return std::move(FMem); }

 private:
  std::unique_ptr<TLineSocket> FMem;
};

void Next(TFuzzClient& c, TSmtpRequest done) {
  switch (done) {
    case smtpConnect: c.Ehlo(); break;
    case smtpEhlo: c.Auth(); break;
    case smtpAuth: c.MailFrom(); break;
    case smtpMailFrom: c.RcptTo(); break;
    case smtpRcptTo: c.Data(); break;
    case smtpData: c.Quit(); break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto* mem = new test::TMemorySocket;
  mem->PieceSize = data[0] % 8;
  TFuzzClient client(mem);
  client.Host = "mail.example";
  client.ReplyTimeout = 0;  // no timers: the session ends when the input does
  client.AuthType = smtpAuthAutoSelect;
  client.Username = "user";
  client.Password = "secret";
  client.FromName = "Ann <ann@example.com>";
  client.RcptName.Add("bob@example.com");
  client.RcptName.Add("\"Doe, Jo\" <jo@example.com>");
  int lines = 0;
  client.OnGetData = [&lines](TComponent*, int, char* buf, int, bool& more) {
    more = ++lines <= 3;
    std::snprintf(buf, 64, ".line %d", lines);
  };
  client.OnRequestDone = [&client](TComponent*, TSmtpRequest rq, std::uint16_t code) {
    try {
      if (code == 0) Next(client, rq);
    } catch (const SmtpException&) {
      // A request that cannot start (no recipients left, wrong state) ends the session here.
    }
  };
  client.Connect();
  mem->PeerSend(std::string(fuzz::AsText(data + 1, size - 1)));
  mem->PeerClose();
  Application().ProcessMessages();
  client.Abort();
  Application().ProcessMessages();
  return 0;
}
