#pragma once
// The realisation of a form: one toolkit widget per control of the form, built from the
// component tree. The components stay the source of truth: what the user types, picks or ticks
// is copied into them at once (raising their events), and every change the program makes to
// them reaches the widgets when the event loop is next idle, followed by one flush.
//
// The toolkit's display connection is watched by the application's event loop: no second loop
// and no polling; while nothing happens the process sleeps.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UiBridge.h"

namespace qor {

class TControl;
class TForm;

class TFormRealiser {
 public:
  TFormRealiser(const qor_ui_api& toolkit, TForm& form);
  ~TFormRealiser();
  TFormRealiser(const TFormRealiser&) = delete;
  TFormRealiser& operator=(const TFormRealiser&) = delete;

  void Show();
  void Hide();
  // Pushes what changed in the components to the widgets.
  void Sync();

 private:
  struct TBinding;
  void Build(TControl* parent, qor_ui_widget* parentWidget, const std::vector<TControl*>& all);

  const qor_ui_api& FToolkit;
  TForm& FForm;
  std::vector<std::unique_ptr<TBinding>> FBindings;  // parents before their children
};

// Brings every realised window up to date and lets the toolkit draw. The event loop calls it
// whenever it has run what was ready; a blocking call (a message box) calls it first.
void UiIdle();

// Texts of the program are in the ANSI code page; the toolkit speaks UTF-8.
std::string ToUiText(const std::string& text);
std::string FromUiText(const std::string& text);

}  // namespace qor
