#pragma once
// The application object: one event loop on the main thread. Posted messages run in the order
// they were posted, each after the handler that posted it has returned.
#include <asio/io_context.hpp>
#include <exception>
#include <functional>
#include <vector>

#include "platform/Component.h"

namespace qor {

class TForm;

class TApplication : public TComponent {
 public:
  static TApplication& Instance();

  asio::io_context& Io() { return FIo; }

  // Queue fn to run from the event loop.
  void PostMessage(std::function<void()> fn);
  // Shows the main form (the first form the application owns) when ShowMainForm is set, then
  // runs the event loop until Terminate.
  void Run();
  // Runs what is ready now, without blocking, then the idle handlers.
  void ProcessMessages();
  // fn runs each time the loop has run what was ready, before it sleeps again (the windows
  // catch up with the components there).
  void AddIdleHandler(std::function<void()> fn);
  TForm* MainForm() const;
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Clears the termination request and restarts the loop (tests run several loops in one process).
  void Reset();

  // The application's exception handler: OnException when assigned, else the exception's class
  // name and message on standard error. Components pass exceptions here that no one else took.
  void HandleException(TComponent* sender, const std::exception& e);
  std::function<void(TComponent* sender, const std::exception& e)> OnException;

  // Whether the main form is shown when the loop starts; a headless run switches it off.
  bool ShowMainForm = true;

 private:
  TApplication();
  void Idle();
  asio::io_context FIo;
  bool FTerminated = false;
  std::vector<std::function<void()>> FIdleHandlers;
};

inline TApplication& Application() {
  return TApplication::Instance();
}

}  // namespace qor
