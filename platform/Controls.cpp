/*
 * Keeps each control's state in plain fields and exchanges it with the window through two calls.
 * GetWidgetState copies the fields outward, with subclasses adding to what TControl filled in;
 * WidgetAction takes the user's input back, stores it and then raises the event. Forms add the
 * life cycle: a start handler shows the main form, Show creates the realiser if there is a
 * toolkit, and Close hides the window and terminates the application's loop.
 */
#include "platform/Controls.h"

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/FormRealiser.h"

namespace qor {

TControl::TControl(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {
  PublishText("Caption", &Caption);
  PublishText("Hint", &Hint);
  PublishInteger("Left", &Left);
  PublishInteger("Top", &Top);
  PublishInteger("Width", &Width);
  PublishInteger("Height", &Height);
}

TControl* TControl::ParentControl() const {
  // The cast gives nullptr when there is no owner or the owner is no control, as for a top-level
  // form.
  return Parent ? Parent : dynamic_cast<TControl*>(Owner());
}

void TControl::GetWidgetState(ui::TWidgetState& s) const {
  s.Caption = Caption;
  s.Left = Left, s.Top = Top, s.Width = Width, s.Height = Height;
  s.Enabled = Enabled;
  s.Color = Color;
}

namespace {

// The main form: the first form the application owns.
TForm* MainForm() {
  // Components are listed in creation order, so the form created first wins. The static_cast
  // relies on IsForm() being true only for TForm and its descendants.
  for (TComponent* c : Application().Components())
    if (c->IsForm()) return static_cast<TForm*>(c);
  return nullptr;
}

}  // namespace

TForm::TForm(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {
  // Once per process: the application's loop shows its main form when it starts.
  static const bool kRegistered = [] {
    // The handler captures no form but looks it up when the loop starts, so a form destroyed
    // before then leaves no dangling pointer.
    Application().AddStartHandler([] {
      // A form already shown or closed before the loop starts is left alone, so OnShow isn't
      // raised a second time here.
      if (TForm* f = MainForm(); Application().ShowMainForm && f && !f->Visible && !f->Closed())
        f->Show();
    });
    return true;
  }();
  (void)kRegistered;
}

void TForm::GetWidgetState(ui::TWidgetState& s) const {
  TControl::GetWidgetState(s);
  s.ScreenCentre = Position == poScreenCenter;
}

TForm::~TForm() {
  // The form owns its realiser; the pointer is still null if no window was ever made.
  delete FRealiser;
}

void TForm::WidgetAction(ui::TWidgetAction action, const std::string&, int) {
  if (action == ui::waEscape) {
    // Escape goes through Click(), so it raises the same OnClick as a press with the mouse.
    if (TButton* b = CancelButton()) b->Click();
  } else if (action == ui::waClose) {
    Close();
  }
}

void TForm::Show() {
  Visible = true;
  if (OnShow) OnShow(this);
  // OnShow may have called Close(); stopping here keeps a closed form from getting a window.
  if (FClosed) return;
  // Created on the first Show that finds a toolkit and reused afterwards; headless, the form is
  // just marked visible.
  if (!FRealiser)
    if (const qor_ui_api* tk = UiToolkit()) FRealiser = new TFormRealiser(*tk, *this);
  if (FRealiser) FRealiser->Show();
}

void TForm::Close() {
  // Set before anything else, so a Show() whose OnShow handler led here sees it on return.
  FClosed = true;
  Visible = false;
  if (FRealiser) {
    FRealiser->Hide();
    UiIdle();
  }
  Application().Terminate();
}

namespace {

TButton* FindCancel(const TComponent& c) {
  for (TComponent* child : c.Components()) {
    // Depth first in creation order: a child is tested before its own descendants, and those
    // before its next sibling. The walk follows ownership, not Parent.
    if (auto* b = dynamic_cast<TButton*>(child); b && b->Cancel && b->Enabled) return b;
    if (TButton* b = FindCancel(*child)) return b;
  }
  return nullptr;
}

}  // namespace

TButton* TForm::CancelButton() const {
  return FindCancel(*this);
}

TEdit::TEdit(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {
  PublishText("Text", &Text);
}

void TEdit::GetWidgetState(ui::TWidgetState& s) const {
  TControl::GetWidgetState(s);
  s.Text = Text;
  s.Password = PasswordChar != 0;
  s.ReadOnly = ReadOnly;
}

void TEdit::WidgetAction(ui::TWidgetAction action, const std::string& text, int) {
  // One line, as pasting into a one-line edit gives on Windows: a line end in a value would
  // become a line of its own wherever the text is stored.
  const std::string line = text.substr(0, text.find_first_of("\r\n"));
  // Text "ab\r\ncd" arrives here as "ab"; if Text already is "ab", nothing changes and OnChange
  // stays silent.
  if (action != ui::waChanged || line == Text) return;
  // Stored before the event, so the handler reads the new text.
  Text = line;
  if (OnChange) OnChange(this);
}

TComboBox::TComboBox(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {
  PublishStringList("Items", &Items);
  PublishInteger("ItemIndex", &ItemIndex);
}

std::string TComboBox::Text() const {
  // The sign is tested before the cast, since -1 as size_t would be a huge number.
  return ItemIndex >= 0 && static_cast<std::size_t>(ItemIndex) < Items.Count() ? Items[ItemIndex]
                                                                               : std::string();
}

void TComboBox::GetWidgetState(ui::TWidgetState& s) const {
  TControl::GetWidgetState(s);
  s.Items = Items.Lines;
  // With three items, an ItemIndex of 5 is sent as -1, while the field itself keeps 5.
  s.Value = ItemIndex >= 0 && static_cast<std::size_t>(ItemIndex) < Items.Count() ? ItemIndex : -1;
}

void TComboBox::WidgetAction(ui::TWidgetAction action, const std::string&, int value) {
  // A widget reporting the index already held raises no event.
  if (action != ui::waChanged || value == ItemIndex) return;
  ItemIndex = value;
  if (OnChange) OnChange(this);
}

TCheckBox::TCheckBox(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {}

void TCheckBox::GetWidgetState(ui::TWidgetState& s) const {
  TControl::GetWidgetState(s);
  s.Value = Checked ? 1 : 0;
}

void TCheckBox::WidgetAction(ui::TWidgetAction action, const std::string&, int value) {
  // Any nonzero value counts as checked, so 2 on a checked box is no change.
  if (action != ui::waChanged || (value != 0) == Checked) return;
  Checked = value != 0;
  if (OnClick) OnClick(this);
}

void TButton::WidgetAction(ui::TWidgetAction action, const std::string&, int) {
  if (action == ui::waClick) Click();
}

void TButton::Click() {
  if (Enabled && OnClick) OnClick(this);
}

TTabSheet::TTabSheet(TComponent* owner, std::string name, TPageControl& pageControl)
    : TControl(owner, std::move(name)) {
  // The owner may be another component, such as the form; setting Parent makes ParentControl()
  // return the page control regardless.
  Parent = &pageControl;
}

TMemo::TMemo(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {
  PublishStringList("Lines", &Lines);
}

void TMemo::GetWidgetState(ui::TWidgetState& s) const {
  // The lines travel apart from the rest: the realisation sends only what was added.
  TControl::GetWidgetState(s);
  s.ReadOnly = ReadOnly;
}

TProgressBar::TProgressBar(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {
  PublishInteger("Min", &Min);
  PublishInteger("Max", &Max);
  PublishInteger("Position", &Position);
}

void TProgressBar::GetWidgetState(ui::TWidgetState& s) const {
  TControl::GetWidgetState(s);
  s.Min = Min, s.Max = Max;
  // Only the value sent is clamped: with 0 to 100, a Position of 130 shows as 100 and the field
  // stays 130.
  s.Value = Position < Min ? Min : (Position > Max ? Max : Position);
}

}  // namespace qor
