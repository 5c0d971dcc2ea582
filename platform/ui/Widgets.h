#pragma once
// Inside the toolkit module: the FLTK widget behind each control kind, and what the widget-tree
// dump reads from it.
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

#include "platform/ui/UiBridge.h"

namespace qor::ui {

// A user action on a widget, told to whoever watches it (the program, or a message box).
struct TActionSink {
  qor_ui_action_fn Action = nullptr;
  void* Context = nullptr;
};

class TWidget {
 public:
  TWidget(TWidgetKind kind, TWidget* parent, std::string name, TActionSink events);
  ~TWidget();
  TWidget(const TWidget&) = delete;
  TWidget& operator=(const TWidget&) = delete;

  // Builds the FLTK widget; called once, right after construction.
  void Create(const TWidgetState& state);
  void Update(const TWidgetState& state);
  void AppendLines(const std::vector<std::string>& lines);
  void Show();
  void Hide();

  // One dump line: name, kind, place and size relative to the container, screen position,
  // caption and what the widget holds (text, value, items), tab-separated.
  std::string Describe() const;
  bool Shown() const;

  TWidgetKind Kind;
  TWidget* Parent;
  std::string Name;
  TActionSink Events;
  Fl_Widget* W = nullptr;

 private:
  // Where children of this widget are added, and the corner their positions count from (in the
  // coordinates of the window).
  Fl_Group* ChildGroup() const;
  int OriginX() const;
  int OriginY() const;
  void Place(const TWidgetState& s);
  void Raise(TWidgetAction action, const std::string& text, int value);
  static void Callback(Fl_Widget* w, void* self);

  std::string FCaption;                  // FLTK keeps a pointer to the label
  std::vector<std::string> FItems;       // drop-down items
  std::vector<std::string> FItemLabels;  // as FLTK draws them; the menu points into them
  std::vector<Fl_Menu_Item> FMenu;
  Fl_Text_Buffer* FBuffer = nullptr;  // memo text, owned here
};

// Text as the dump writes a field: tabs, line ends and backslashes escaped.
std::string DumpField(const std::string& s);
// Screen position of a widget's corner.
void ScreenPos(Fl_Widget* w, int& x, int& y);

// Set when something the dump shows may have changed.
void MarkTreeChanged();
// Every live widget, in creation order.
const std::vector<TWidget*>& AllWidgets();
// A caption as FLTK must get it: a label starting or ending with "@" would draw a symbol.
std::string LabelText(const std::string& s);

}  // namespace qor::ui
