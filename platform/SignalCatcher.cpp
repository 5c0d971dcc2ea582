#include "platform/SignalCatcher.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"

namespace qor {

namespace {

sigset_t CaughtSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

}  // namespace

void HoldSignals() {
  const sigset_t set = CaughtSignals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

struct TSignalCatcher::TImpl {
  asio::signal_set Set{Application().Io(), SIGTERM, SIGINT, SIGHUP};
  std::function<void(int)> OnSignal;

  void Wait() {
    Set.async_wait([this](const std::error_code& ec, int signal) {
      if (ec) return;  // cancelled: the catcher is gone
      Wait();
      OnSignal(signal);
    });
  }
};

TSignalCatcher::TSignalCatcher(std::function<void(int Signal)> OnSignal) : F(new TImpl) {
  F->OnSignal = std::move(OnSignal);
  F->Wait();
}

TSignalCatcher::~TSignalCatcher() {
  std::error_code ignored;
  F->Set.cancel(ignored);
}

int TSignalCatcher::TakeHeld() {
  const sigset_t set = CaughtSignals();
  const timespec now{};  // never wait: only a held signal can be pending
  const int taken = ::sigtimedwait(&set, nullptr, &now);
  return taken > 0 ? taken : 0;
}

void TSignalCatcher::Release() {
  const sigset_t set = CaughtSignals();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

TSignalWake::TSignalWake() {
  const sigset_t set = CaughtSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, &FOldMask);
  FFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

TSignalWake::~TSignalWake() {
  if (FFd >= 0) ::close(FFd);
  ::pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
}

bool TSignalWake::Pending() const {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int s : {SIGTERM, SIGINT, SIGHUP})
    if (sigismember(&pending, s) == 1) return true;
  return false;
}

void EndBySignal(int Signal) {
  std::fflush(nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(Signal, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, Signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(Signal);
  std::_Exit(128 + Signal);  // only if the default action did not end the process
}

}  // namespace qor
