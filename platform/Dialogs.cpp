#include "platform/Dialogs.h"

#include <cstdio>
#include <cstdlib>

#include "platform/FormRealiser.h"
#include "platform/ModuleLoader.h"
#include "platform/SignalCatcher.h"
#include "platform/ui/UiBridge.h"

namespace qor {

// The window toolkit lives in a module loaded only when a display is there, so a headless run
// neither links nor starts it.
const qor_ui_api* UiToolkit() {
  static const qor_ui_api* toolkit = nullptr;
  static bool tried = false;
  if (tried) return toolkit;
  tried = true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  std::string why;
  auto entry =
      reinterpret_cast<const qor_ui_api* (*)()>(OpenModule("libqorui.so", "qor_ui_toolkit", why));
  const qor_ui_api* api = entry ? entry() : nullptr;
  // A module of another build may have a shorter table: calling past its end would crash.
  toolkit = api && api->size >= sizeof(qor_ui_api) ? api : nullptr;
  return toolkit;
}

bool DisplayAvailable() {
  return UiToolkit() != nullptr;
}

bool ShowMessageBox(const std::string& text, const std::string& caption) {
  if (const qor_ui_api* tk = UiToolkit()) {
    // The windows behind the box show what the program did before it.
    UiIdle();
    TSignalWake wake;
    if (wake.Pending()) return false;
    return tk->message_box(ToUiText(text).c_str(), ToUiText(caption).c_str(), wake.Fd()) == 1;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  return true;
}

}  // namespace qor
