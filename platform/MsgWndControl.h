#pragma once
// A component that posts messages to itself, the stand-in for a hidden window: each message is
// delivered through WndProc from its event loop (its owner's: the nearest owner that is an event
// loop or has one, else the main loop), in the order posted, after the
// handler that posted it has returned. Messages for a destroyed component are dropped.
//
// An exception that escapes WndProc goes to HandleBackGroundException: OnBgException is raised
// when assigned (it may forbid the abort); unless forbidden the component is aborted
// (AbortComponent, exceptions ignored); without an OnBgException handler the exception is then
// passed to the event loop's exception handler.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "platform/Component.h"
#include "platform/EventLoop.h"

namespace qor {

struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_USER = 0x0400;

class TMsgWndControl : public TComponent {
 public:
  using TBgExceptionEvent =
      std::function<void(TComponent* sender, const std::exception& e, bool& canAbort)>;

  explicit TMsgWndControl(TComponent* owner = nullptr, std::string name = {});
  ~TMsgWndControl() override;

  TBgExceptionEvent OnBgException;

  // The loop this component's messages and timers run on.
  TEventLoop& EventLoop() const { return *FLoop; }

  void PostMessage(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  // A message number private to this component (WM_USER and up).
  unsigned AllocateMsgHandler() { return FNextMsg++; }
  // One-shot timer: WM_TIMER with wParam = id after ms milliseconds, through WndProc. Setting
  // a running timer restarts it; KillTimer cancels it (a pending expiry is not delivered).
  void SetTimer(unsigned id, unsigned ms);
  void KillTimer(unsigned id);

 protected:
  virtual void WndProc(TMessage& msg);
  virtual void HandleBackGroundException(const std::exception& e);
  // Runs fn the way WndProc runs: an exception that escapes goes to HandleBackGroundException.
  // For notifications that do not come through WndProc (socket events).
  void CallGuarded(const std::function<void()>& fn);
  // What "abort the component" means for a subclass (the SMTP client aborts its connection).
  virtual void AbortComponent() {}

 private:
  void Dispatch(TMessage& m) {
    CallGuarded([&] { WndProc(m); });
  }
  struct TTimerSlot;

  TEventLoop* FLoop;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
  unsigned FNextMsg = WM_USER + 1;
  std::map<unsigned, std::unique_ptr<TTimerSlot>> FTimers;
};

}  // namespace qor
