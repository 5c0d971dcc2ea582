#include "platform/Application.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdio>

#include "platform/Controls.h"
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

TForm* TApplication::MainForm() const {
  for (TComponent* c : Components())
    if (c->IsForm()) return static_cast<TForm*>(c);
  return nullptr;
}

void TApplication::Run() {
  auto guard = asio::make_work_guard(FIo);
  if (FIo.stopped()) FIo.restart();
  if (TForm* f = MainForm(); ShowMainForm && !FTerminated && f && !f->Visible && !f->Closed())
    f->Show();
  while (!FTerminated) {
    // A bounded batch, so a chain of posted messages cannot keep the windows from updating.
    for (int i = 0; i < 64 && !FTerminated && FIo.poll_one(); ++i) {
    }
    // Before sleeping: the windows catch up with what the handlers changed.
    Idle();
    if (!FTerminated) FIo.run_one();
  }
}

void TApplication::ProcessMessages() {
  if (FIo.stopped()) FIo.restart();
  FIo.poll();
  Idle();
}

void TApplication::AddIdleHandler(std::function<void()> fn) {
  FIdleHandlers.push_back(std::move(fn));
}

void TApplication::Idle() {
  for (auto& fn : FIdleHandlers) fn();
}

void TApplication::Terminate() {
  FTerminated = true;
  // Wakes a loop blocked in run_one.
  asio::post(FIo, [] {});
}

void TApplication::HandleException(TComponent* sender, const std::exception& e) {
  if (OnException) {
    OnException(sender, e);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e), e.what());
}

void TApplication::Reset() {
  FTerminated = false;
  FIo.restart();
}

}  // namespace qor
