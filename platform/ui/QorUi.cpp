// The window-toolkit module, loaded at run time only when a display is set.
#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xlib.h>

namespace {
Display* gDisplay = nullptr;
}

extern "C" {

// FLTK ends the process when it cannot open the display itself, so the display is opened here,
// once, and handed to it: a run either gets its window or falls back to standard error.
int qor_ui_display_ok() {
  if (!gDisplay) gDisplay = XOpenDisplay(nullptr);
  if (!gDisplay) return 0;
  fl_open_display(gDisplay);
  return 1;
}

void qor_ui_message_box(const char* text, const char* caption) {
  fl_message_title(caption);
  fl_message("%s", text);
}
}
