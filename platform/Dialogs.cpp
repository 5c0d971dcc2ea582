#include "platform/Dialogs.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Files.h"

namespace qor {

namespace {

// The window toolkit lives in a module loaded only when a display is there, so a headless run
// neither links nor starts it.
struct UiModule {
  int (*DisplayOk)() = nullptr;
  void (*MessageBox)(const char*, const char*) = nullptr;
};

const UiModule* LoadUi() {
  static UiModule ui;
  static bool tried = false;
  if (tried) return ui.DisplayOk ? &ui : nullptr;
  tried = true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  void* h = ::dlopen(JoinPath(ProgramDir(), "libqorui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  ui.DisplayOk = reinterpret_cast<int (*)()>(::dlsym(h, "qor_ui_display_ok"));
  ui.MessageBox =
      reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(h, "qor_ui_message_box"));
  if (!ui.DisplayOk || !ui.MessageBox || !ui.DisplayOk()) {
    ui.DisplayOk = nullptr;
    return nullptr;
  }
  return &ui;
}

}  // namespace

bool DisplayAvailable() {
  return LoadUi() != nullptr;
}

void ShowMessageBox(const std::string& text, const std::string& caption) {
  if (const UiModule* ui = LoadUi()) {
    ui->MessageBox(text.c_str(), caption.c_str());
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace qor
