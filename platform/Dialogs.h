#pragma once
// Modal message boxes. A batch run never waits for a box nobody can see: without a display the
// text goes to standard error and the call returns as if OK had been pressed.
#include <string>

namespace qor {

void ShowMessageBox(const std::string& text, const std::string& caption = "qorSendM");
// True when a window can really be shown (a display is set and can be opened).
bool DisplayAvailable();

}  // namespace qor
