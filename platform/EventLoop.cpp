#include "platform/EventLoop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdio>

#include "platform/Exception.h"

namespace qor {

void TEventLoop::PostMessage(std::function<void()> fn) {
  asio::post(FIo, std::move(fn));
}

void TEventLoop::Run() {
  auto guard = asio::make_work_guard(FIo);
  if (FIo.stopped()) FIo.restart();
  for (auto& fn : FStartHandlers)
    if (!FTerminated) fn();
  while (!FTerminated) {
    // A bounded batch, so a chain of posted messages cannot keep the windows from updating.
    for (int i = 0; i < 64 && !FTerminated && FIo.poll_one(); ++i) {
    }
    // Before sleeping: the windows catch up with what the handlers changed.
    Idle();
    if (!FTerminated) FIo.run_one();
  }
}

void TEventLoop::ProcessMessages() {
  if (FIo.stopped()) FIo.restart();
  FIo.poll();
  Idle();
}

void TEventLoop::AddIdleHandler(std::function<void()> fn) {
  FIdleHandlers.push_back(std::move(fn));
}

void TEventLoop::AddStartHandler(std::function<void()> fn) {
  FStartHandlers.push_back(std::move(fn));
}

void TEventLoop::Idle() {
  for (auto& fn : FIdleHandlers) fn();
}

void TEventLoop::Terminate() {
  FTerminated = true;
  // Wakes a loop blocked in run_one.
  asio::post(FIo, [] {});
}

void TEventLoop::HandleException(TComponent* sender, const std::exception& e) {
  if (OnException) {
    OnException(sender, e);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e), e.what());
}

void TEventLoop::Reset() {
  FTerminated = false;
  FIo.restart();
}

}  // namespace qor
