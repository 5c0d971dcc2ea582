/*
 * Queues messages and one-shot timer expiries on an event loop and runs them through WndProc,
 * catching what it throws. A posted message or a fired timer ends in Dispatch, which goes through
 * CallGuarded to WndProc and, on an exception, to HandleBackGroundException. Because a handler may
 * destroy the component, the queued callbacks hold a weak copy of FAlive and test it before they
 * touch a member.
 */
#include "platform/MsgWndControl.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace qor {

struct TMsgWndControl::TTimerSlot {
  explicit TTimerSlot(asio::io_context& io) : Timer(io) {}
  asio::steady_timer Timer;
  unsigned Generation = 0;  // an expiry of an older setting is ignored
};

namespace {

TEventLoop& OwnersLoop(TComponent* owner) {
  for (TComponent* c = owner; c; c = c->Owner()) {
    if (auto* loop = dynamic_cast<TEventLoop*>(c)) return *loop;
    if (auto* control = dynamic_cast<TMsgWndControl*>(c)) return control->EventLoop();
  }
  return TEventLoop::Main();
}

}  // namespace

TMsgWndControl::TMsgWndControl(TComponent* owner, std::string name)
    : TComponent(owner, std::move(name)), FLoop(&OwnersLoop(owner)) {}

TMsgWndControl::~TMsgWndControl() {
  // Expires the weak copies first, so callbacks still queued in the loop find no live component.
  FAlive.reset();
}

void TMsgWndControl::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  std::weak_ptr<int> alive = FAlive;
  TMessage m{msg, wParam, lParam};
  FLoop->PostMessage([this, alive, m]() mutable {
    if (!alive.expired()) Dispatch(m);
  });
}

void TMsgWndControl::SetTimer(unsigned id, unsigned ms) {
  auto& slot = FTimers[id];
  if (!slot) slot = std::make_unique<TTimerSlot>(FLoop->Io());
  unsigned gen = ++slot->Generation;
  slot->Timer.expires_after(std::chrono::milliseconds(ms));
  std::weak_ptr<int> alive = FAlive;
  TTimerSlot* s = slot.get();
  slot->Timer.async_wait([this, alive, s, gen, id](const std::error_code& ec) {
    // The alive test must come before s is read, since the slot dies with the component. If a
    // timer is set twice, generations 1 and 2, the first wait stops at 2 != 1 even when it had
    // already expired.
    if (ec || alive.expired() || s->Generation != gen) return;
    ++s->Generation;  // fired: a KillTimer now has nothing to cancel
    TMessage m{WM_TIMER, id, 0};
    Dispatch(m);
  });
}

void TMsgWndControl::KillTimer(unsigned id) {
  auto it = FTimers.find(id);
  if (it == FTimers.end()) return;
  // Cancelling cannot recall an expiry that is already queued; the new generation stops that one.
  ++it->second->Generation;
  it->second->Timer.cancel();
}

void TMsgWndControl::WndProc(TMessage&) {}

void TMsgWndControl::CallGuarded(const std::function<void()>& fn) {
  std::weak_ptr<int> alive = FAlive;
  try {
    fn();
  } catch (const std::exception& e) {
    // A handler may have destroyed this component before throwing.
    if (!alive.expired()) HandleBackGroundException(e);
  } catch (...) {
    if (!alive.expired()) HandleBackGroundException(std::runtime_error("Unknown exception"));
  }
}

void TMsgWndControl::HandleBackGroundException(const std::exception& e) {
  std::weak_ptr<int> alive = FAlive;
  bool canAbort = true;
  bool handled = static_cast<bool>(OnBgException);
  if (handled) {
    try {
      OnBgException(this, e, canAbort);
    } catch (...) {
    }
  }
  if (canAbort && !alive.expired()) {
    try {
      AbortComponent();
    } catch (...) {
    }
  }
  if (!handled) FLoop->HandleException(this, e);
}

}  // namespace qor
