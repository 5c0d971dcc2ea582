#pragma once
// The seam between the programs and the window-toolkit module (libqorui.so). The module is
// dlopen'ed only when a display opens, so nothing crosses this seam but these abstract classes:
// calls go through virtual tables both ways and neither side needs the other's symbols.
// Every text crossing it is UTF-8; the program side converts from and to its code page.
#include <cstdint>
#include <string>
#include <vector>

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

// What a control shows. The program side compares it with the state it pushed last and calls
// Update only on a difference, so the module never has to poll the components.
struct TWidgetState {
  std::string Caption;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Text;                // edit text
  std::vector<std::string> Items;  // drop-down items, memo lines
  int Value = 0;                   // item index (-1 none), check state, progress position
  int Min = 0, Max = 100;          // progress range
  bool Password = false;           // edit shows "*" for every character
  bool ReadOnly = false;
  bool Enabled = true;
  std::uint32_t Color = kNoColor;  // background as 0xRRGGBB; kNoColor: the toolkit's own
  bool ScreenCentre = false;       // form only: centred on the screen, Left and Top ignored
  static constexpr std::uint32_t kNoColor = 0xFFFFFFFF;
  bool operator==(const TWidgetState&) const = default;
};

enum TWidgetAction : std::uint8_t {
  waChanged,  // the user edited the text, picked an item or toggled the box: see Text / Value
  waClick,    // a button was pressed
  waEscape,   // Escape was pressed in the window
  waClose,    // the window manager asks the window to close
};

// Implemented by the program side, one per widget; called from the toolkit's event handling.
class IWidgetEvents {
 public:
  virtual void WidgetAction(TWidgetAction action, const std::string& text, int value) = 0;

 protected:
  ~IWidgetEvents() = default;
};

class IWidget {
 public:
  virtual ~IWidget() = default;
  virtual void Update(const TWidgetState& state) = 0;
  // Memo only: adds lines at the end and scrolls to the newest, without resending the rest.
  virtual void AppendLines(const std::vector<std::string>& lines) = 0;
  // Form only.
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

class IToolkit {
 public:
  // Creates the widget inside parent (nullptr for a form). name and kind label the widget in the
  // widget-tree dump; events may be nullptr.
  virtual IWidget* CreateWidget(TWidgetKind kind, IWidget* parent, const std::string& name,
                                const TWidgetState& state, IWidgetEvents* events) = 0;
  // The display connection's descriptor: readable when events arrive.
  virtual int EventFd() = 0;
  // Handles what is ready (events, expose, timers) without blocking.
  virtual void Dispatch() = 0;
  // True when events have already been read from the connection and wait in the client queue,
  // where watching the descriptor would not see them.
  virtual bool Pending() = 0;
  // Called when the program has nothing more to do for now: draws what changed, flushes the
  // connection and writes the widget-tree dump when it changed.
  virtual void Idle() = 0;
  // Modal message box with an OK button; returns when it is closed.
  virtual void MessageBox(const std::string& text, const std::string& caption) = 0;

 protected:
  ~IToolkit() = default;
};

}  // namespace qor::ui

// The module's one entry point: the toolkit on an opened display, or nullptr when none opens.
extern "C" qor::ui::IToolkit* qor_ui_toolkit();
