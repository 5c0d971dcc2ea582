// The window-toolkit module, loaded at run time only when a display is set. It realises the
// programs' controls as FLTK widgets and lets the program's own event loop drive FLTK: the
// program watches EventFd and calls Dispatch when it is readable, Idle when it has nothing else
// to do. Only a modal message box runs a loop of its own, as such boxes do everywhere.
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

// Ends the message box loop on OK, Enter, Escape or the window manager's close.
struct TBoxEvents : IWidgetEvents {
  bool Done = false;
  void WidgetAction(TWidgetAction action, const std::string&, int) override {
    if (action != waChanged) Done = true;
  }
};

class TToolkit final : public IToolkit {
 public:
  IWidget* CreateWidget(TWidgetKind kind, IWidget* parent, const std::string& name,
                        const TWidgetState& state, IWidgetEvents* events) override {
    auto* w = new TWidget(kind, static_cast<TWidget*>(parent), name, events);
    w->Create(state);
    return w;
  }

  int EventFd() override { return ConnectionNumber(gDisplay); }

  void Dispatch() override {
    Fl::check();
    gTreeChanged = true;
  }

  bool Pending() override { return XQLength(gDisplay) > 0; }

  void Idle() override {
    Fl::flush();
    WriteTreeIfChanged();
  }

  void MessageBox(const std::string& text, const std::string& caption) override {
    fl_font(FL_HELVETICA, 11);
    int tw = 0, th = 0;
    fl_measure(LabelText(text).c_str(), tw, th, 0);
    if (tw > 480) {
      tw = 480, th = 0;
      fl_measure(LabelText(text).c_str(), tw, th, 0);
    }
    const int w = std::max(tw + 40, 180), h = th + 75;
    TBoxEvents events;
    TWidgetState s;
    s.Caption = caption;
    s.Left = (Fl::w() - w) / 2, s.Top = (Fl::h() - h) / 2, s.Width = w, s.Height = h;
    TWidget box(wkForm, nullptr, "MessageBox", &events);
    box.Create(s);
    s = {};
    s.Caption = text;
    s.Left = 20, s.Top = 15, s.Width = w - 40, s.Height = th;
    TWidget label(wkLabel, &box, "MessageBox.Text", nullptr);
    label.Create(s);
    label.W->align(label.W->align() | FL_ALIGN_WRAP);
    s = {};
    s.Caption = "OK";
    s.Left = (w - 75) / 2, s.Top = h - 40, s.Width = 75, s.Height = 25;
    TWidget ok(wkButton, &box, "MessageBox.OK", &events);
    ok.Create(s);
    static_cast<Fl_Button*>(ok.W)->shortcut(FL_Enter);
    static_cast<Fl_Window*>(box.W)->set_modal();
    box.Show();
    while (!events.Done && box.Shown()) {
      Idle();
      Fl::wait();
    }
    box.Hide();
    Fl::flush();
  }
};

}  // namespace

void MarkTreeChanged() {
  gTreeChanged = true;
}

}  // namespace qor::ui

// FLTK ends the process when it cannot open the display itself, so the display is opened here,
// once, and handed to it: a run either gets its windows or falls back to standard error.
extern "C" qor::ui::IToolkit* qor_ui_toolkit() {
  static qor::ui::TToolkit toolkit;
  if (!qor::ui::gDisplay) {
    qor::ui::gDisplay = XOpenDisplay(nullptr);
    if (!qor::ui::gDisplay) return nullptr;
    fl_open_display(qor::ui::gDisplay);
    Fl::background(0xD4, 0xD0, 0xC8);
  }
  return &toolkit;
}
