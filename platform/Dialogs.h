#pragma once
// Modal message boxes. A batch run never waits for a box nobody can see: without a display the
// text goes to standard error and the call returns as if OK had been pressed.
#include <string>

struct qor_ui_api;

namespace qor {

// Shows the box until the user closes it: true. SIGTERM, SIGINT and SIGHUP end the wait too: the
// box goes and the call returns false at once, leaving the signal for the run's usual path
// (TSignalCatcher: TakeHeld() during the start-up's hold, OnSignal once the loop runs).
bool ShowMessageBox(const std::string& text, const std::string& caption = "qorSendM");
// True when a window can really be shown (a display is set and can be opened).
bool DisplayAvailable();
// The window toolkit on the opened display, loaded on first use; nullptr without a display or
// when its module cannot be loaded (named in the log through SetModuleLog).
const qor_ui_api* UiToolkit();

}  // namespace qor
