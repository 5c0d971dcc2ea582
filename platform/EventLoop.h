#pragma once
// An event loop on the calling thread. Posted functions run in the order they were posted, each
// after the handler that posted it has returned. Components take their loop from their owner;
// the process's main loop is the application's.
#include <asio/io_context.hpp>
#include <exception>
#include <functional>
#include <vector>

namespace qor {

class TComponent;

class TEventLoop {
 public:
  TEventLoop() = default;
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;
  virtual ~TEventLoop() = default;

  // The process's main loop (the application's): the loop of a component that no owner gives
  // one.
  static TEventLoop& Main();

  asio::io_context& Io() { return FIo; }

  // Queue fn to run from the loop.
  void PostMessage(std::function<void()> fn);
  // Runs the start handlers, then the loop until Terminate.
  void Run();
  // Runs what is ready now, without blocking, then the idle handlers.
  void ProcessMessages();
  // fn runs each time the loop has run what was ready, before it sleeps again (the windows
  // catch up with the components there).
  void AddIdleHandler(std::function<void()> fn);
  // fn runs when Run starts, unless the loop was terminated before.
  void AddStartHandler(std::function<void()> fn);
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Clears the termination request and restarts the loop (tests run several loops in one process).
  void Reset();

  // The loop's exception handler: OnException when assigned, else the exception's class name
  // and message on standard error. Components pass exceptions here that no one else took.
  void HandleException(TComponent* sender, const std::exception& e);
  std::function<void(TComponent* sender, const std::exception& e)> OnException;

 private:
  void Idle();
  asio::io_context FIo;
  bool FTerminated = false;
  std::vector<std::function<void()>> FIdleHandlers;
  std::vector<std::function<void()>> FStartHandlers;
};

}  // namespace qor
