// The window-toolkit module, loaded at run time only when a display is set.
#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <X11/Xlib.h>

extern "C" {

// FLTK ends the process when it cannot open the display, so ask X first.
int qor_ui_display_ok() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  XCloseDisplay(d);
  return 1;
}

void qor_ui_message_box(const char* text, const char* caption) {
  fl_message_title(caption);
  fl_message("%s", text);
}
}
