#include "platform/Application.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdio>

#include "platform/Exception.h"

namespace qor {

TApplication::TApplication() : TComponent(nullptr, "Application") {}

TApplication& TApplication::Instance() {
  static TApplication app;
  return app;
}

void TApplication::PostMessage(std::function<void()> fn) {
  asio::post(FIo, std::move(fn));
}

void TApplication::Run() {
  auto guard = asio::make_work_guard(FIo);
  if (FIo.stopped()) FIo.restart();
  while (!FTerminated) FIo.run_one();
}

void TApplication::ProcessMessages() {
  if (FIo.stopped()) FIo.restart();
  FIo.poll();
}

void TApplication::Terminate() {
  FTerminated = true;
  // Wakes a loop blocked in run_one.
  asio::post(FIo, [] {});
}

void TApplication::HandleException(TComponent* Sender, const std::exception& E) {
  if (OnException) {
    OnException(Sender, E);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", ExceptionClassName(E), E.what());
}

void TApplication::Reset() {
  FTerminated = false;
  FIo.restart();
}

}  // namespace qor
