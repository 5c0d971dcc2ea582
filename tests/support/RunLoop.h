#pragma once
// Running the application's event loop from a test until something has happened.
#include <asio/executor_work_guard.hpp>
#include <chrono>

#include "platform/Application.h"

namespace qor::test {

// Runs the event loop until pred() holds or ms elapsed; returns pred().
template <class Pred>
bool RunUntil(Pred pred, int ms = 5000) {
  auto& io = Application().Io();
  auto guard = asio::make_work_guard(io);
  if (io.stopped()) io.restart();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    io.run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

}  // namespace qor::test
