#pragma once
// The application object: the component that owns the program's forms and runs the main event
// loop on the main thread. What a form needs at the start of the loop (showing the main form)
// the forms register themselves.
#include "platform/Component.h"
#include "platform/EventLoop.h"

namespace qor {

class TApplication : public TComponent, public TEventLoop {
 public:
  static TApplication& Instance();

  // Whether the main form (the first form the application owns) is shown when the loop
  // starts; a headless run switches it off.
  bool ShowMainForm = true;

 private:
  TApplication();
};

inline TApplication& Application() {
  return TApplication::Instance();
}

}  // namespace qor
