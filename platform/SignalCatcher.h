#pragma once
// SIGTERM, SIGINT and SIGHUP caught on the event loop: the handler runs from the application's
// loop like any posted message, so it may log, abort connections and close files safely.
// Start-up work that runs before the loop (reading files, merging templates) is covered by a hold:
// HoldSignals() first thing, the catcher's TakeHeld() at the start-up's safe points, and Release()
// once the loop is about to run.
#include <signal.h>

#include <functional>
#include <memory>

namespace qor {

class TSignalCatcher {
 public:
  // From now on each of the three signals calls OnSignal(signal number) on the event loop
  // instead of ending the process. A signal that arrives while the loop is not running waits
  // for it.
  explicit TSignalCatcher(std::function<void(int Signal)> OnSignal);
  ~TSignalCatcher();
  // One of the three signals that arrived during the hold, or that ended a message box's wait
  // (TSignalWake), taken: its number, or 0 when there is none. A caller whose box returned
  // false calls it to end the run at once rather than when the loop next runs.
  int TakeHeld();
  // Ends the hold: a signal still pending, and every later one, reaches OnSignal through the loop.
  void Release();
  TSignalCatcher(const TSignalCatcher&) = delete;
  TSignalCatcher& operator=(const TSignalCatcher&) = delete;

 private:
  friend class TSignalWake;
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// A wait that must end on a signal (a modal message box): while a TSignalWake lives, SIGTERM,
// SIGINT and SIGHUP are held and Fd() turns readable as soon as one of them is pending. When the
// wake ends, the mask it found comes back. During the start-up's hold the signal stays pending
// for the catcher's TakeHeld(). Outside the hold it is taken and kept for TakeHeld(), and also
// posted to the catcher's OnSignal, so the usual path runs, with the same log lines as at any
// other point, whichever of the two comes first (only one does).
class TSignalWake {
 public:
  TSignalWake();
  ~TSignalWake();
  TSignalWake(const TSignalWake&) = delete;
  TSignalWake& operator=(const TSignalWake&) = delete;
  // -1 when the system gives no descriptor (the wait then cannot be woken).
  int Fd() const { return FFd; }
  // One of the three signals is pending now.
  bool Pending() const;

 private:
  int FFd = -1;
  sigset_t FOldMask;
};

// From now on SIGTERM, SIGINT and SIGHUP stay pending instead of acting, until a catcher takes
// them or releases the hold. Call it before any work a signal should not cut short or go unseen.
void HoldSignals();

// Ends the process by Signal with its default action, so the caller sees how it ended.
[[noreturn]] void EndBySignal(int Signal);

}  // namespace qor
