/*
 * Turns the asynchronous requests of the base class into blocking calls. The plain wrappers pass
 * Sync a lambda that starts one request; Sync reports a start that throws as false and otherwise
 * goes on to WaitUntilReady. That runs the event loop's io_context on the calling thread until
 * State is smtpReady, so handlers run inside the wait. RequestSync waits the same way but lets an
 * exception of the start through.
 */
#include "smtp/SyncSmtpCli.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>

#include "platform/Clock.h"

namespace qor {

bool TSyncSmtpCli::WaitUntilReady() {
  TEventLoop& loop = EventLoop();
  asio::io_context& io = loop.Io();
  // Without the guard an io_context with no pending work would return at once, and the loop would
  // spin instead of sleeping.
  auto guard = asio::make_work_guard(io);
  const std::uint64_t span = static_cast<std::uint64_t>(Timeout > 0 ? Timeout : 0) * 1000;
  std::uint64_t deadline = GetTickCount() + span;
  int line = DataLineNumber();
  for (;;) {
    if (State() == smtpReady) return RequestResult() == 0;
    if (loop.Terminated()) break;
    const std::uint64_t now = GetTickCount();
    if (line != DataLineNumber()) {
      line = DataLineNumber();
      // A new body line restarts the whole span: with Timeout 15, a line noticed at tick 9000
      // moves the deadline to 24000.
      deadline = now + span;
    }
    if (Timeout > 0 && now >= deadline) break;
    // Sleeps in the loop until something arrives; the deadline wakes it at the latest.
    const std::uint64_t wait = Timeout > 0 ? std::min<std::uint64_t>(1000, deadline - now) : 1000;
    // A stopped io_context runs no handlers until it is restarted.
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(wait));
    io.poll();
  }
  Abort();
  SetOutcome(kSmtpErrAborted, "426 Timeout");
  return false;
}

template <class Op>
bool TSyncSmtpCli::Sync(Op op) {
  try {
    op();
  } catch (const std::exception&) {
    return false;
  }
  return WaitUntilReady();
}

bool TSyncSmtpCli::ConnectSync() {
  return Sync([this] { Connect(); });
}
bool TSyncSmtpCli::HeloSync() {
  return Sync([this] { Helo(); });
}
bool TSyncSmtpCli::EhloSync() {
  return Sync([this] { Ehlo(); });
}
bool TSyncSmtpCli::AuthSync() {
  return Sync([this] { Auth(); });
}
bool TSyncSmtpCli::VrfySync() {
  return Sync([this] { Vrfy(); });
}
bool TSyncSmtpCli::MailFromSync() {
  return Sync([this] { MailFrom(); });
}
bool TSyncSmtpCli::RcptToSync() {
  return Sync([this] { RcptTo(); });
}
bool TSyncSmtpCli::DataSync() {
  return Sync([this] { Data(); });
}
bool TSyncSmtpCli::QuitSync() {
  return Sync([this] { Quit(); });
}
bool TSyncSmtpCli::RsetSync() {
  return Sync([this] { Rset(); });
}
bool TSyncSmtpCli::AbortSync() {
  return Sync([this] { Abort(); });
}
bool TSyncSmtpCli::OpenSync() {
  return Sync([this] { Open(); });
}
bool TSyncSmtpCli::MailSync() {
  return Sync([this] { Mail(); });
}

int TSyncSmtpCli::RequestSync(const std::function<void()>& start) {
  start();
  if (WaitUntilReady()) return 0;
  // A failed wait must not return 0, which means success, so kSmtpErrAborted stands in when no
  // code was recorded.
  return RequestResult() != 0 ? RequestResult() : kSmtpErrAborted;
}

bool TSyncSmtpCli::SendToFileSync(const std::string& fileName) {
  if (State() != smtpReady) throw SmtpException("SMTP component not ready");
  if (fileName.empty()) throw SmtpException("File name not specified");
  const TSmtpSendMode saved = SendMode;
  SendMode = smtpToStream;
  // Sync turns a std::exception of the start into false, so SendMode is restored in that case too.
  const bool ok = Sync([&] { SendToFile(fileName); });
  SendMode = saved;
  CloseOutput();  // a request that timed out has left it open
  return ok;
}

}  // namespace qor
