#pragma once
// The seam between the programs and the window-toolkit module (libqorui.so). The module is
// dlopen'ed only when a display opens. The seam is plain C: the module hands out one table of
// functions, widgets are opaque handles, a widget's state travels as a struct of numbers and
// C strings that the caller owns for the length of the call, and the module reports user actions
// through a function pointer with the program's context. No C++ type, exception or allocation
// crosses, so the programs and the module each keep their own C++ runtime.
// Every text crossing it is UTF-8; the program side converts from and to its code page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// The modules' C interface keeps C's names.
// NOLINTBEGIN(readability-identifier-naming)

typedef struct qor_ui_widget qor_ui_widget;  // owned by the module: destroy_widget

struct qor_ui_state {
  const char* caption;
  int left, top, width, height;
  const char* text;          // edit text
  const char* const* items;  // drop-down items, memo lines
  std::size_t item_count;
  int value;  // item index (-1 none), check state, progress position
  int min, max;
  int password, read_only, enabled, screen_centre;
  std::uint32_t color;  // 0xRRGGBB, or 0xFFFFFFFF for the toolkit's own
};

// A user action on a widget (TWidgetAction), with the edit's text or the item/check value.
typedef void (*qor_ui_action_fn)(void* context, int action, const char* text, int value);

struct qor_ui_api {
  std::size_t size;  // sizeof(qor_ui_api) of the module's build
  // Creates the widget inside parent (nullptr for a form). name and kind label the widget in the
  // widget-tree dump; action may be nullptr.
  qor_ui_widget* (*create_widget)(int kind, qor_ui_widget* parent, const char* name,
                                  const qor_ui_state* state, qor_ui_action_fn action,
                                  void* context);
  // Children first: a form's widget takes its children's toolkit widgets with it.
  void (*destroy_widget)(qor_ui_widget* w);
  void (*update)(qor_ui_widget* w, const qor_ui_state* state);
  // Memo only: adds lines at the end and scrolls to the newest, without resending the rest.
  void (*append_lines)(qor_ui_widget* w, const char* const* lines, std::size_t count);
  void (*show)(qor_ui_widget* form);
  void (*hide)(qor_ui_widget* form);
  // The display connection's descriptor: readable when events arrive.
  int (*event_fd)();
  // Handles what is ready (events, expose, timers) without blocking.
  void (*dispatch)();
  // 1 when events have already been read from the connection and wait in the client queue,
  // where watching the descriptor would not see them.
  int (*pending)();
  // Called when the program has nothing more to do for now: draws what changed, flushes the
  // connection and writes the widget-tree dump when it changed.
  void (*idle)();
  // Modal message box with an OK button. Returns 1 when it was closed, 0 when wake_fd (if not
  // -1) became readable first: the box is then taken down and the caller decides what follows.
  int (*message_box)(const char* text, const char* caption, int wake_fd);
};

// The module's one entry point: the toolkit on an opened display, or nullptr when none opens.
const qor_ui_api* qor_ui_toolkit();
// NOLINTEND(readability-identifier-naming)
}

namespace qor::ui {

enum TWidgetKind : std::uint8_t {
  wkForm,
  wkGroupBox,
  wkLabel,
  wkEdit,
  wkComboBox,
  wkCheckBox,
  wkButton,
  wkPageControl,
  wkTabSheet,
  wkMemo,
  wkProgressBar,
};

enum TWidgetAction : std::uint8_t {
  waChanged,  // the user edited the text, picked an item or toggled the box: see Text / Value
  waClick,    // a button was pressed
  waEscape,   // Escape was pressed in the window
  waClose,    // the window manager asks the window to close
};

// What a control shows, as each side keeps it. The program side compares it with the state it
// pushed last and calls update only on a difference, so the module never polls the components.
struct TWidgetState {
  std::string Caption;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Text;
  std::vector<std::string> Items;
  int Value = 0;
  int Min = 0, Max = 100;
  bool Password = false;  // edit shows "*" for every character
  bool ReadOnly = false;
  bool Enabled = true;
  std::uint32_t Color = kNoColor;  // background as 0xRRGGBB; kNoColor: the toolkit's own
  bool ScreenCentre = false;       // form only: centred on the screen, Left and Top ignored
  static constexpr std::uint32_t kNoColor = 0xFFFFFFFF;
  bool operator==(const TWidgetState&) const = default;
};

// The C view of a state: points into s (and into the pointer array it keeps), so s must outlive
// the call it is passed to.
class TStateView {
 public:
  explicit TStateView(const TWidgetState& s) {
    for (const std::string& item : s.Items) FItems.push_back(item.c_str());
    FState = {s.Caption.c_str(), s.Left,        s.Top,          s.Width, s.Height, s.Text.c_str(),
              FItems.data(),     FItems.size(), s.Value,        s.Min,   s.Max,    s.Password,
              s.ReadOnly,        s.Enabled,     s.ScreenCentre, s.Color};
  }
  TStateView(const TStateView&) = delete;
  TStateView& operator=(const TStateView&) = delete;
  const qor_ui_state* C() const { return &FState; }

 private:
  std::vector<const char*> FItems;
  qor_ui_state FState{};
};

// A state received through the seam, copied into the receiving side's own strings.
inline TWidgetState FromView(const qor_ui_state& c) {
  TWidgetState s;
  s.Caption = c.caption ? c.caption : "";
  s.Left = c.left, s.Top = c.top, s.Width = c.width, s.Height = c.height;
  s.Text = c.text ? c.text : "";
  for (std::size_t i = 0; i < c.item_count; ++i) s.Items.emplace_back(c.items[i]);
  s.Value = c.value, s.Min = c.min, s.Max = c.max;
  s.Password = c.password != 0, s.ReadOnly = c.read_only != 0, s.Enabled = c.enabled != 0;
  s.ScreenCentre = c.screen_centre != 0;
  s.Color = c.color;
  return s;
}

}  // namespace qor::ui
