// What the user does to a widget, as the realisation reports it, changes the components and
// raises their events; headless, through WidgetAction.
#include <gtest/gtest.h>

#include "platform/Application.h"
#include "platform/Controls.h"

namespace qor {
namespace {

TEST(Controls, WidgetChangesFlowIntoTheComponentsAndRaiseTheirEventsOnce) {
  TForm form(nullptr, "form");
  TEdit edit(&form, "edit");
  TComboBox combo(&form, "combo");
  combo.Items = {"a", "b"};
  TCheckBox check(&form, "check");
  int changes = 0, clicks = 0;
  edit.OnChange = [&](TComponent* s) {
    EXPECT_EQ(s, &edit);
    ++changes;
  };
  combo.OnChange = [&](TComponent*) { ++changes; };
  check.OnClick = [&](TComponent*) { ++clicks; };

  edit.WidgetAction(ui::waChanged, "typed", 0);
  edit.WidgetAction(ui::waChanged, "typed", 0);  // no change, no event
  EXPECT_EQ(edit.Text, "typed");
  // A pasted line end would become a line of its own wherever the text is stored.
  edit.WidgetAction(ui::waChanged, "host\r\nAuth=6", 0);
  EXPECT_EQ(edit.Text, "host");
  combo.WidgetAction(ui::waChanged, "", 1);
  EXPECT_EQ(combo.Text(), "b");
  check.WidgetAction(ui::waChanged, "", 1);
  EXPECT_TRUE(check.Checked);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(clicks, 1);

  combo.ItemIndex = 5;
  EXPECT_EQ(combo.Text(), "") << "a position outside the items selects nothing";
  ui::TWidgetState s;
  combo.GetWidgetState(s);
  EXPECT_EQ(s.Value, -1);
}

TEST(Controls, EscapePressesTheEnabledCancelButtonOnly) {
  TForm form(nullptr, "form");
  TButton ok(&form, "ok"), cancel(&form, "cancel");
  int pressed = 0;
  cancel.OnClick = [&](TComponent*) { ++pressed; };
  form.WidgetAction(ui::waEscape, "", 0);
  EXPECT_EQ(pressed, 0) << "no Cancel button yet";
  cancel.Cancel = true;
  cancel.Enabled = false;
  form.WidgetAction(ui::waEscape, "", 0);
  cancel.WidgetAction(ui::waClick, "", 0);
  EXPECT_EQ(pressed, 0) << "a disabled button is not pressed";
  cancel.Enabled = true;
  form.WidgetAction(ui::waEscape, "", 0);
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(form.Closed());
  form.WidgetAction(ui::waClose, "", 0);
  EXPECT_TRUE(form.Closed());
  Application().Reset();
}

}  // namespace
}  // namespace qor
