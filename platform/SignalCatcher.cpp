#include "platform/SignalCatcher.h"

#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"

namespace qor {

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
