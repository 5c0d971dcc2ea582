#include "platform/FormRealiser.h"

#include <unistd.h>

#include <algorithm>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>

#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Controls.h"

namespace qor {

namespace {

// Shares the application's event loop with the toolkit: the display connection's descriptor is
// watched like any socket, and what the toolkit has to do runs when the loop gets to it.
class TUiLoop {
 public:
  explicit TUiLoop(const qor_ui_api& toolkit)
      : FToolkit(toolkit), FFd(Application().Io(), ::dup(toolkit.event_fd())) {
    Watch();
    Application().AddIdleHandler([this] { Idle(); });
  }

  void Idle() {
    for (TFormRealiser* r : Realisers) r->Sync();
    FToolkit.idle();
    // Events the toolkit already read off the connection would not wake the descriptor watch.
    if (FToolkit.pending() && !FDispatchPosted) {
      FDispatchPosted = true;
      asio::post(Application().Io(), [this] {
        FDispatchPosted = false;
        FToolkit.dispatch();
      });
    }
  }

  std::vector<TFormRealiser*> Realisers;

 private:
  void Watch() {
    FFd.async_wait(asio::posix::descriptor_base::wait_read, [this](const asio::error_code& ec) {
      if (ec) return;
      FToolkit.dispatch();
      Watch();
    });
  }

  const qor_ui_api& FToolkit;
  asio::posix::stream_descriptor FFd;
  bool FDispatchPosted = false;
};

// Lives as long as the process: the toolkit module is never unloaded.
TUiLoop* gLoop = nullptr;

ui::TWidgetState ToUi(const ui::TWidgetState& s) {
  ui::TWidgetState u = s;
  u.Caption = ToUiText(s.Caption);
  u.Text = ToUiText(s.Text);
  for (std::string& item : u.Items) item = ToUiText(item);
  return u;
}

void CollectControls(const TComponent& c, std::vector<TControl*>& out) {
  for (TComponent* child : c.Components()) {
    if (auto* ctl = dynamic_cast<TControl*>(child)) out.push_back(ctl);
    CollectControls(*child, out);
  }
}

}  // namespace

std::string ToUiText(const std::string& text) {
  std::string out;
  if (text.empty() || !ConvertBetweenCodePages(GetACP(), kCodePageUtf8, text, out)) return text;
  return out;
}

std::string FromUiText(const std::string& text) {
  std::string out;
  if (text.empty() || !ConvertBetweenCodePages(kCodePageUtf8, GetACP(), text, out)) return text;
  return out;
}

struct TFormRealiser::TBinding {
  TBinding(const qor_ui_api& toolkit, TControl* control)
      : Toolkit(toolkit), Control(control), Memo(dynamic_cast<TMemo*>(control)) {}

  // Called by the toolkit from its event handling: nothing may unwind back into it. A handler's
  // failure is one the toolkit's loop could not have reported either; the run's log already
  // holds what the handler logged.
  static void Action(void* self, int action, const char* text, int value) {
    try {
      static_cast<TBinding*>(self)->WidgetAction(static_cast<ui::TWidgetAction>(action),
                                                 text ? text : "", value);
    } catch (...) {
    }
  }

  void WidgetAction(ui::TWidgetAction action, const std::string& text, int value) {
    const std::string t = FromUiText(text);
    // The widget already shows this; only a handler's further change needs pushing back.
    if (action == ui::waChanged) Shown.Text = t, Shown.Value = value;
    Control->WidgetAction(action, t, value);
  }

  void Sync() {
    if (!Widget) return;  // the toolkit could not make it
    ui::TWidgetState s;
    Control->GetWidgetState(s);
    bool allLines = false, append = false;
    if (Memo) {
      // A memo mostly grows at the end: only new lines travel, and only a memo whose known
      // lines changed is sent again whole.
      const TStringList& lines = Memo->Lines;
      const bool known =
          MemoCount <= lines.Count() && (MemoCount == 0 || lines[MemoCount - 1] == MemoLast);
      allLines = !known;
      append = known && lines.Count() > MemoCount;
    }
    if (!(s == Shown) || allLines) {
      ui::TWidgetState u = ToUi(s);
      if (Memo)
        for (const std::string& line : Memo->Lines) u.Items.push_back(ToUiText(line));
      Toolkit.update(Widget, ui::TStateView(u).C());
      Shown = std::move(s);
      SetMemoMark();
    } else if (append) {
      std::vector<std::string> added;
      added.reserve(Memo->Lines.Count() - MemoCount);
      for (std::size_t i = MemoCount; i < Memo->Lines.Count(); ++i)
        added.push_back(ToUiText(Memo->Lines[i]));
      std::vector<const char*> lines;
      lines.reserve(added.size());
      for (const std::string& line : added) lines.push_back(line.c_str());
      Toolkit.append_lines(Widget, lines.data(), lines.size());
      SetMemoMark();
    }
  }

  void SetMemoMark() {
    if (!Memo) return;
    MemoCount = Memo->Lines.Count();
    MemoLast = MemoCount ? Memo->Lines[MemoCount - 1] : std::string();
  }

  const qor_ui_api& Toolkit;
  TControl* Control;
  TMemo* Memo;
  qor_ui_widget* Widget = nullptr;
  ui::TWidgetState Shown;
  std::size_t MemoCount = 0;
  std::string MemoLast;
};

TFormRealiser::TFormRealiser(const qor_ui_api& toolkit, TForm& form)
    : FToolkit(toolkit), FForm(form) {
  std::vector<TControl*> all;
  CollectControls(form, all);
  Build(nullptr, nullptr, all);
  if (!gLoop) gLoop = new TUiLoop(toolkit);
  gLoop->Realisers.push_back(this);
}

TFormRealiser::~TFormRealiser() {
  std::erase(gLoop->Realisers, this);
  // Children first: the form's widget takes its children's toolkit widgets with it.
  for (auto it = FBindings.rbegin(); it != FBindings.rend(); ++it)
    if ((*it)->Widget) FToolkit.destroy_widget((*it)->Widget);
}

void TFormRealiser::Build(TControl* parent, qor_ui_widget* parentWidget,
                          const std::vector<TControl*>& all) {
  auto make = [&](TControl* c) {
    auto b = std::make_unique<TBinding>(FToolkit, c);
    c->GetWidgetState(b->Shown);
    ui::TWidgetState u = ToUi(b->Shown);
    if (b->Memo)
      for (const std::string& line : b->Memo->Lines) u.Items.push_back(ToUiText(line));
    b->SetMemoMark();
    b->Widget = FToolkit.create_widget(c->WidgetKind(), parentWidget, c->Name.c_str(),
                                       ui::TStateView(u).C(), &TBinding::Action, b.get());
    qor_ui_widget* w = b->Widget;
    FBindings.push_back(std::move(b));
    Build(c, w, all);
  };
  if (!parent) {
    make(&FForm);
    return;
  }
  for (TControl* c : all)
    if (c->ParentControl() == parent) make(c);
}

void TFormRealiser::Show() {
  if (qor_ui_widget* w = FBindings.front()->Widget) FToolkit.show(w);
}

void TFormRealiser::Hide() {
  if (qor_ui_widget* w = FBindings.front()->Widget) FToolkit.hide(w);
}

void TFormRealiser::Sync() {
  for (auto& b : FBindings) b->Sync();
}

void UiIdle() {
  if (gLoop) gLoop->Idle();
}

}  // namespace qor
