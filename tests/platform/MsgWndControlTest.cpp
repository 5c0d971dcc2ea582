// The posted-message component: order, timers, destroyed components and handler exceptions.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/MsgWndControl.h"
#include "support/RunLoop.h"

using namespace qor;
using qor::test::RunUntil;

namespace {

class TRecorder : public TMsgWndControl {
 public:
  using TMsgWndControl::TMsgWndControl;
  std::vector<std::string> Seen;
  // Counts every message handled, outliving the component.
  std::shared_ptr<int> Handled = std::make_shared<int>(0);
  using TMsgWndControl::KillTimer;
  using TMsgWndControl::PostMessage;
  using TMsgWndControl::SetTimer;

 protected:
  void WndProc(TMessage& m) override {
    ++*Handled;
    Seen.push_back(std::to_string(m.Msg) + ":" + std::to_string(m.WParam));
    if (m.WParam == 99) throw std::runtime_error("boom");
  }
  void AbortComponent() override { Seen.push_back("abort"); }
};

TEST(MsgWndControl, PostedMessagesRunInOrderAfterThePoster) {
  TRecorder r;
  unsigned a = r.AllocateMsgHandler(), b = r.AllocateMsgHandler();
  r.PostMessage(a, 1);
  r.PostMessage(b, 2);
  EXPECT_TRUE(r.Seen.empty());  // never inside the call that posts
  r.SetTimer(7, 1);
  r.SetTimer(8, 1);
  r.KillTimer(8);
  RunUntil([&] { return r.Seen.size() >= 3; });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Application().ProcessMessages();
  EXPECT_EQ(r.Seen, (std::vector<std::string>{std::to_string(a) + ":1", std::to_string(b) + ":2",
                                              std::to_string(WM_TIMER) + ":7"}));
}

TEST(MsgWndControl, MessagesForADestroyedComponentAreDropped) {
  auto r = std::make_unique<TRecorder>();
  std::shared_ptr<int> handled = r->Handled;
  r->PostMessage(WM_USER + 1);
  r->SetTimer(1, 1);
  r.reset();
  // A live component's message posted after them runs only once theirs had their turn.
  TRecorder live;
  live.PostMessage(WM_USER + 2);
  ASSERT_TRUE(RunUntil([&] { return !live.Seen.empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Application().ProcessMessages();
  EXPECT_EQ(*handled, 0);  // neither the message nor the timer reached the freed component
}

TEST(MsgWndControl, ExceptionFromHandlerGoesToBgExceptionThenAbort) {
  TRecorder r;
  std::string seen;
  r.OnBgException = [&](TComponent*, const std::exception& e, bool&) { seen = e.what(); };
  r.PostMessage(WM_USER + 1, 99);
  RunUntil([&] { return r.Seen.size() == 2; });
  EXPECT_EQ(seen, "boom");
  EXPECT_EQ(r.Seen.back(), "abort");
}

}  // namespace

namespace {

// A loop of its own, as a program with a second loop (or a test) would own one.
class TLoopOwner : public TComponent, public TEventLoop {
 public:
  TLoopOwner() : TComponent(nullptr, "loop") {}
};

}  // namespace

TEST(MsgWndControl, TakesItsEventLoopFromTheNearestOwnerThatHasOne) {
  TLoopOwner loop;
  TComponent middle(&loop, "middle");
  TRecorder owned(&middle);  // through a plain component
  TRecorder nested(&owned);  // through another control
  TRecorder unowned;         // no owner: the main loop
  EXPECT_EQ(&owned.EventLoop(), static_cast<TEventLoop*>(&loop));
  EXPECT_EQ(&nested.EventLoop(), static_cast<TEventLoop*>(&loop));
  EXPECT_EQ(&unowned.EventLoop(), &TEventLoop::Main());
  // Messages run on the owner's loop only.
  unsigned m = owned.AllocateMsgHandler();
  owned.PostMessage(m, 1);
  nested.PostMessage(m, 2);
  Application().ProcessMessages();
  EXPECT_TRUE(owned.Seen.empty());
  loop.ProcessMessages();
  EXPECT_EQ(owned.Seen, std::vector<std::string>{std::to_string(m) + ":1"});
  EXPECT_EQ(nested.Seen.size(), 1u);
}
