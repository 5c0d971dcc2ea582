#pragma once
// The controls the programs' windows are made of, as components with published properties.
// They hold their state in memory and are the single source of truth: when a display is there,
// the realisation (FormRealiser.h) shows them as toolkit widgets, copies what the user types or
// picks back into them, and shows every later change made to them. Headless they work the same.
#include <functional>
#include <string>

#include "platform/Component.h"
#include "platform/StringList.h"
#include "platform/ui/UiBridge.h"

namespace qor {

class TFormRealiser;

// A colour as 0xRRGGBB, or clDefault for the toolkit's own.
using TColor = std::uint32_t;
constexpr TColor clDefault = ui::TWidgetState::kNoColor;
constexpr TColor clInfoBk = 0xFFFFE1;  // the background of tooltips
using TNotifyEvent = std::function<void(TComponent* sender)>;

class TControl : public TComponent {
 public:
  TControl(TComponent* owner, std::string name);
  std::string Caption;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Hint;
  bool Enabled = true;
  TColor Color = clDefault;
  // The control this one sits in; position counts from its corner. Unset: the owner, when it is
  // a control.
  TControl* Parent = nullptr;
  TControl* ParentControl() const;

  // The realisation's view of the control: what kind of widget shows it, what the widget must
  // show, and what the user did to it.
  virtual ui::TWidgetKind WidgetKind() const = 0;
  virtual void GetWidgetState(ui::TWidgetState& s) const;
  virtual void WidgetAction(ui::TWidgetAction, const std::string& /*text*/, int /*value*/) {}
};

class TForm : public TControl {
 public:
  TForm(TComponent* owner, std::string name);
  ~TForm() override;
  bool IsForm() const override { return true; }
  ui::TWidgetKind WidgetKind() const override { return ui::wkForm; }
  void WidgetAction(ui::TWidgetAction action, const std::string& text, int value) override;
  void GetWidgetState(ui::TWidgetState& s) const override;

  enum TPosition : std::uint8_t { poDesigned, poScreenCenter };
  TPosition Position = poDesigned;  // poScreenCenter: centred on the screen when shown
  bool Visible = false;
  TNotifyEvent OnShow;
  // Raises OnShow, then shows the window when a display is there.
  void Show();
  // Closing the main form ends the application.
  virtual void Close();
  bool Closed() const { return FClosed; }
  // The button pressed by Escape (the first enabled one with Cancel set), or nullptr.
  class TButton* CancelButton() const;

 private:
  bool FClosed = false;
  TFormRealiser* FRealiser = nullptr;
};

class TGroupBox : public TControl {
 public:
  using TControl::TControl;
  ui::TWidgetKind WidgetKind() const override { return ui::wkGroupBox; }
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  ui::TWidgetKind WidgetKind() const override { return ui::wkLabel; }
};

class TEdit : public TControl {
 public:
  TEdit(TComponent* owner, std::string name);
  ui::TWidgetKind WidgetKind() const override { return ui::wkEdit; }
  void GetWidgetState(ui::TWidgetState& s) const override;
  void WidgetAction(ui::TWidgetAction action, const std::string& text, int value) override;
  std::string Text;
  // Not 0: the characters are hidden (a password edit). Fixed once the window is shown; the
  // toolkit draws its own mask character, the widget-tree dump shows '*'.
  char PasswordChar = 0;
  bool ReadOnly = false;
  TNotifyEvent OnChange;
};

enum TComboBoxStyle : std::uint8_t { csDropDown, csDropDownList };

// A drop-down list. The realisation offers only csDropDownList: the user can pick an item and
// type nothing else.
class TComboBox : public TControl {
 public:
  TComboBox(TComponent* owner, std::string name);
  ui::TWidgetKind WidgetKind() const override { return ui::wkComboBox; }
  void GetWidgetState(ui::TWidgetState& s) const override;
  void WidgetAction(ui::TWidgetAction action, const std::string& text, int value) override;
  TStringList Items;
  // Position of the selected item, -1 when none; a position outside Items counts as none.
  int ItemIndex = -1;
  TComboBoxStyle Style = csDropDownList;
  // The selected item's text, empty when none is selected.
  std::string Text() const;
  TNotifyEvent OnChange;
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TComponent* owner, std::string name);
  ui::TWidgetKind WidgetKind() const override { return ui::wkCheckBox; }
  void GetWidgetState(ui::TWidgetState& s) const override;
  void WidgetAction(ui::TWidgetAction action, const std::string& text, int value) override;
  bool Checked = false;
  TNotifyEvent OnClick;
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  ui::TWidgetKind WidgetKind() const override { return ui::wkButton; }
  void WidgetAction(ui::TWidgetAction action, const std::string& text, int value) override;
  // Pressed by the Escape key.
  bool Cancel = false;
  TNotifyEvent OnClick;
  // Presses the button: raises OnClick when the button is enabled.
  void Click();
};

class TTabSheet;

class TPageControl : public TControl {
 public:
  using TControl::TControl;
  ui::TWidgetKind WidgetKind() const override { return ui::wkPageControl; }
};

// A page of a page control; its Parent is the page control, its size follows the control's.
class TTabSheet : public TControl {
 public:
  TTabSheet(TComponent* owner, std::string name, TPageControl& pageControl);
  ui::TWidgetKind WidgetKind() const override { return ui::wkTabSheet; }
};

// The window shows a memo read-only: the programs only ever write to their memos.
class TMemo : public TControl {
 public:
  TMemo(TComponent* owner, std::string name);
  ui::TWidgetKind WidgetKind() const override { return ui::wkMemo; }
  void GetWidgetState(ui::TWidgetState& s) const override;
  TStringList Lines;
  bool ReadOnly = false;
};

class TProgressBar : public TControl {
 public:
  TProgressBar(TComponent* owner, std::string name);
  ui::TWidgetKind WidgetKind() const override { return ui::wkProgressBar; }
  void GetWidgetState(ui::TWidgetState& s) const override;
  int Min = 0, Max = 100, Position = 0;
};

}  // namespace qor
