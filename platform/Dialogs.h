#pragma once
// Modal message boxes. A batch run never waits for a box nobody can see: without a display the
// text goes to standard error and the call returns as if OK had been pressed.
#include <string>

namespace qor {

namespace ui {
class IToolkit;
}

void ShowMessageBox(const std::string& text, const std::string& caption = "qorSendM");
// True when a window can really be shown (a display is set and can be opened).
bool DisplayAvailable();
// The window toolkit on the opened display, loaded on first use; nullptr without a display.
ui::IToolkit* UiToolkit();

}  // namespace qor
