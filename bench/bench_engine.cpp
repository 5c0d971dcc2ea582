// Throughput of the DATA line pump: a large body of 76-character lines pulled through OnGetData
// and sent to a local sink that discards it. Prints MB/s and the peak resident size before and
// after DATA (the message is never held in memory, so the two should be close).
//
// Usage: bench_engine [megabytes]   (default 200)
#include <sys/resource.h>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Application.h"
#include "smtp/CustomSmtpClient.h"

using namespace qor;

namespace {

long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// A minimal SMTP sink on its own thread: accepts everything and throws the data away.
void Sink(asio::ip::tcp::acceptor& acceptor) {
  asio::error_code ec;
  asio::ip::tcp::socket s = acceptor.accept(ec);
  if (ec) return;
  auto say = [&](const char* text) { asio::write(s, asio::buffer(text, std::strlen(text)), ec); };
  say("220 sink\r\n");
  std::string line;
  bool data = false;
  char tail[5] = "\0\0\0\0";  // last bytes seen in data mode, to find CR LF . CR LF across reads
  std::vector<char> buf(1 << 20);
  for (;;) {
    std::size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec) return;
    for (std::size_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (data) {
        // Look for CR LF . CR LF: first across the previous read, then inside this one.
        std::string edge(tail, 4);
        edge.append(buf.data() + i, std::min<std::size_t>(n - i, 4));
        std::size_t at = edge.find("\r\n.\r\n");
        std::size_t end = std::string::npos;
        if (at != std::string::npos) {
          end = i + (at + 5 - 4);
        } else {
          std::string_view rest(buf.data() + i, n - i);
          at = rest.find("\r\n.\r\n");
          if (at != std::string::npos) end = i + at + 5;
        }
        if (end == std::string::npos) {
          std::size_t keep = std::min<std::size_t>(n - i, 4);
          std::string last(tail, 4);
          last.append(buf.data() + n - keep, keep);
          std::memcpy(tail, last.data() + last.size() - 4, 4);
          break;
        }
        data = false;
        say("250 accepted\r\n");
        i = end - 1;
        continue;
      }
      line += c;
      if (c != '\n') continue;
      std::string verb = line.substr(0, 4);
      line.clear();
      if (verb == "DATA") {
        data = true;
        std::memcpy(tail, "\0\0\r\n", 4);  // the data begins after a line end
        say("354 go\r\n");
      } else if (verb == "QUIT") {
        say("221 bye\r\n");
        return;
      } else {
        say("250 ok\r\n");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
  const long long target = megabytes * 1000 * 1000;

  asio::io_context sinkIo;
  asio::ip::tcp::acceptor acceptor(sinkIo, {asio::ip::make_address("127.0.0.1"), 0});
  std::thread sink([&] { Sink(acceptor); });

  TCustomSmtpClient cli;
  cli.Host = "127.0.0.1";
  cli.Port = std::to_string(acceptor.local_endpoint().port());
  cli.SignOn = "bench";
  cli.FromName = "bench@example.com";
  cli.RcptName.Add("sink@example.com");
  cli.OwnHeaders = true;
  cli.ReplyTimeout = 60;

  const std::string line(76, 'x');
  long long sent = 0;
  cli.OnGetData = [&](TComponent*, int, char* buf, int, bool& more) {
    if (sent >= target) {
      more = false;
      return;
    }
    std::memcpy(buf, line.data(), line.size() + 1);
    sent += static_cast<long long>(line.size()) + 2;
  };

  long rssBefore = 0;
  std::chrono::steady_clock::time_point t0, t1;
  int failure = 0;
  cli.OnRequestDone = [&](TComponent*, TSmtpRequest rq, std::uint16_t code) {
    if (code) {
      std::fprintf(stderr, "request %d failed with %d: %s\n", rq, code, cli.LastResponse().c_str());
      failure = code;
      cli.Abort();
      Application().Terminate();
      return;
    }
    switch (rq) {
      case smtpConnect: cli.Ehlo(); break;
      case smtpEhlo: cli.MailFrom(); break;
      case smtpMailFrom: cli.RcptTo(); break;
      case smtpRcptTo:
        rssBefore = PeakRssKb();
        t0 = std::chrono::steady_clock::now();
        cli.Data();
        break;
      case smtpData:
        t1 = std::chrono::steady_clock::now();
        cli.Quit();
        break;
      default: Application().Terminate(); break;
    }
  };
  cli.Connect();
  Application().Run();
  sink.join();
  if (failure) return 1;

  double secs = std::chrono::duration<double>(t1 - t0).count();
  std::printf("bench_engine: %.1f MB of 76-char lines in %.3f s = %.1f MB/s\n", sent / 1e6, secs,
              sent / 1e6 / secs);
  std::printf("bench_engine: peak RSS before DATA %ld KiB, after %ld KiB\n", rssBefore,
              PeakRssKb());
  return 0;
}
