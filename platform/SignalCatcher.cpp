#include "platform/SignalCatcher.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Application.h"

namespace qor {

namespace {

sigset_t CaughtSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

// The signal that ended a box's wait outside the hold, until it is handled; and the catcher that
// handles it.
int gWoken = 0;
TSignalCatcher* gCatcher = nullptr;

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
  gCatcher = this;
}

TSignalCatcher::~TSignalCatcher() {
  if (gCatcher == this) gCatcher = nullptr;
  std::error_code ignored;
  F->Set.cancel(ignored);
}

int TSignalCatcher::TakeHeld() {
  if (const int woken = std::exchange(gWoken, 0)) return woken;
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
  const sigset_t set = CaughtSignals();
  bool held = true;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) held = held && sigismember(&FOldMask, s) == 1;
  const timespec now{};
  // Unblocked, the signal would only be queued for a loop the caller may be about to leave.
  if (!held && !gWoken) {
    if (const int s = ::sigtimedwait(&set, nullptr, &now); s > 0) {
      gWoken = s;
      asio::post(Application().Io(), [] {
        if (gCatcher && gWoken) gCatcher->F->OnSignal(std::exchange(gWoken, 0));
      });
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
}

bool TSignalWake::Pending() const {
  if (gWoken) return true;  // an earlier box's, not handled yet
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
