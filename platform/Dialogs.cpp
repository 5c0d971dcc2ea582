#include "platform/Dialogs.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/FormRealiser.h"
#include "platform/InstallLayout.h"
#include "platform/ui/UiBridge.h"

namespace qor {

// The window toolkit lives in a module loaded only when a display is there, so a headless run
// neither links nor starts it.
ui::IToolkit* UiToolkit() {
  static ui::IToolkit* toolkit = nullptr;
  static bool tried = false;
  if (tried) return toolkit;
  tried = true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  void* h = ::dlopen(JoinPath(Layout().ModuleDir, "libqorui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  auto entry = reinterpret_cast<ui::IToolkit* (*)()>(::dlsym(h, "qor_ui_toolkit"));
  toolkit = entry ? entry() : nullptr;
  return toolkit;
}

bool DisplayAvailable() {
  return UiToolkit() != nullptr;
}

void ShowMessageBox(const std::string& text, const std::string& caption) {
  if (ui::IToolkit* tk = UiToolkit()) {
    // The windows behind the box show what the program did before it.
    UiIdle();
    tk->MessageBox(ToUiText(text), ToUiText(caption));
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace qor
