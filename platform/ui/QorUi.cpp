// The window-toolkit module, loaded at run time only when a display is set. It realises the
// programs' controls as FLTK widgets and lets the program's own event loop drive FLTK: the
// program watches EventFd and calls Dispatch when it is readable, Idle when it has nothing else
// to do. Only a modal message box runs a loop of its own, as such boxes do everywhere; it also
// watches a descriptor the program gives it, so a signal can end the wait. The face is the C
// table of UiBridge.h; nothing is thrown out of the module.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/UiBridge.h"
#include "platform/ui/Widgets.h"

namespace qor::ui {

namespace {

Display* gDisplay = nullptr;
bool gTreeChanged = false;

// Tests read what the windows hold from this file rather than from pixels: one line per
// widget, rewritten at idle whenever it changed. The file is replaced by a rename, so a reader
// never sees half of it.
void WriteTreeIfChanged() {
  static const char* path = std::getenv("QOR_UI_TREE");
  static std::string written;
  if (!path || !*path || !gTreeChanged) return;
  gTreeChanged = false;
  std::string text;
  for (const TWidget* w : AllWidgets())
    if (w->W && w->Shown()) text += w->Describe() + '\n';
  if (text == written) return;
  const std::string tmp = std::string(path) + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path) == 0) written = text;
  }
}

void Idle() {
  Fl::flush();
  WriteTreeIfChanged();
}

// Ends the message box loop on OK, Enter, Escape or the window manager's close, or when the
// program's wake descriptor turns readable.
struct TBox {
  bool Done = false;
  bool Woken = false;
  static void Action(void* self, int action, const char*, int) {
    if (action != waChanged) static_cast<TBox*>(self)->Done = true;
  }
  static void Wake(int, void* self) { static_cast<TBox*>(self)->Woken = true; }
};

int MessageBox(const std::string& text, const std::string& caption, int wakeFd) {
  fl_font(FL_HELVETICA, 11);
  int tw = 0, th = 0;
  fl_measure(LabelText(text).c_str(), tw, th, 0);
  if (tw > 480) {
    tw = 480, th = 0;
    fl_measure(LabelText(text).c_str(), tw, th, 0);
  }
  const int w = std::max(tw + 40, 180), h = th + 75;
  TBox state;
  const TActionSink events{&TBox::Action, &state};
  TWidgetState s;
  s.Caption = caption;
  s.Left = (Fl::w() - w) / 2, s.Top = (Fl::h() - h) / 2, s.Width = w, s.Height = h;
  TWidget box(wkForm, nullptr, "MessageBox", events);
  box.Create(s);
  s = {};
  s.Caption = text;
  s.Left = 20, s.Top = 15, s.Width = w - 40, s.Height = th;
  TWidget label(wkLabel, &box, "MessageBox.Text", {});
  label.Create(s);
  label.W->align(label.W->align() | FL_ALIGN_WRAP);
  s = {};
  s.Caption = "OK";
  s.Left = (w - 75) / 2, s.Top = h - 40, s.Width = 75, s.Height = 25;
  TWidget ok(wkButton, &box, "MessageBox.OK", events);
  ok.Create(s);
  static_cast<Fl_Button*>(ok.W)->shortcut(FL_Enter);
  static_cast<Fl_Window*>(box.W)->set_modal();
  if (wakeFd >= 0) Fl::add_fd(wakeFd, FL_READ, &TBox::Wake, &state);
  box.Show();
  while (!state.Done && !state.Woken && box.Shown()) {
    Idle();
    Fl::wait();
  }
  if (wakeFd >= 0) Fl::remove_fd(wakeFd);
  box.Hide();
  Fl::flush();
  return state.Woken ? 0 : 1;
}

}  // namespace

void MarkTreeChanged() {
  gTreeChanged = true;
}

namespace {

TWidget& Of(qor_ui_widget* w) {
  return *reinterpret_cast<TWidget*>(w);
}

std::vector<std::string> Lines(const char* const* lines, std::size_t count) {
  return std::vector<std::string>(lines, lines + count);
}

// Nothing may unwind into the program: a call that fails inside does nothing, or returns
// failed.
template <typename F>
void Guarded(F f) {
  try {
    f();
  } catch (...) {
  }
}

template <typename F, typename R>
R Guarded(F f, R failed) {
  try {
    return f();
  } catch (...) {
    return failed;
  }
}

const qor_ui_api kApi = {
    sizeof(qor_ui_api),
    [](int kind, qor_ui_widget* parent, const char* name, const qor_ui_state* state,
       qor_ui_action_fn action, void* context) {
      return Guarded(
          [&] {
            auto* w = new TWidget(static_cast<TWidgetKind>(kind), parent ? &Of(parent) : nullptr,
                                  name, TActionSink{action, context});
            w->Create(FromView(*state));
            return reinterpret_cast<qor_ui_widget*>(w);
          },
          static_cast<qor_ui_widget*>(nullptr));
    },
    [](qor_ui_widget* w) { delete &Of(w); },
    [](qor_ui_widget* w, const qor_ui_state* state) {
      Guarded([&] { Of(w).Update(FromView(*state)); });
    },
    [](qor_ui_widget* w, const char* const* lines, std::size_t count) {
      Guarded([&] { Of(w).AppendLines(Lines(lines, count)); });
    },
    [](qor_ui_widget* w) { Of(w).Show(); },
    [](qor_ui_widget* w) { Of(w).Hide(); },
    [] { return ConnectionNumber(gDisplay); },
    [] {
      Fl::check();
      gTreeChanged = true;
    },
    [] { return XQLength(gDisplay) > 0 ? 1 : 0; },
    [] { Guarded([] { Idle(); }); },
    [](const char* text, const char* caption, int wakeFd) {
      return Guarded([&] { return MessageBox(text, caption, wakeFd); }, 1);
    },
};

}  // namespace
}  // namespace qor::ui

// FLTK ends the process when it cannot open the display itself, so the display is opened here,
// once, and handed to it: a run either gets its windows or falls back to standard error.
extern "C" const qor_ui_api* qor_ui_toolkit() {
  if (!qor::ui::gDisplay) {
    qor::ui::gDisplay = XOpenDisplay(nullptr);
    if (!qor::ui::gDisplay) return nullptr;
    fl_open_display(qor::ui::gDisplay);
    Fl::background(0xD4, 0xD0, 0xC8);
  }
  return &qor::ui::kApi;
}
