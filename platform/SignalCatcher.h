#pragma once
// SIGTERM, SIGINT and SIGHUP caught on the event loop: the handler runs from the application's
// loop like any posted message, so it may log, abort connections and close files safely.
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
  TSignalCatcher(const TSignalCatcher&) = delete;
  TSignalCatcher& operator=(const TSignalCatcher&) = delete;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Ends the process by Signal with its default action, so the caller sees how it ended.
[[noreturn]] void EndBySignal(int Signal);

}  // namespace qor
