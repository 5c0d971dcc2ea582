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

constexpr int CP_UTF8 = 65001;

// Shares the application's event loop with the toolkit: the display connection's descriptor is
// watched like any socket, and what the toolkit has to do runs when the loop gets to it.
class TUiLoop {
 public:
  explicit TUiLoop(ui::IToolkit& toolkit)
      : FToolkit(toolkit), FFd(Application().Io(), ::dup(toolkit.EventFd())) {
    Watch();
    Application().AddIdleHandler([this] { Idle(); });
  }

  void Idle() {
    for (TFormRealiser* r : Realisers) r->Sync();
    FToolkit.Idle();
    // Events the toolkit already read off the connection would not wake the descriptor watch.
    if (FToolkit.Pending() && !FDispatchPosted) {
      FDispatchPosted = true;
      asio::post(Application().Io(), [this] {
        FDispatchPosted = false;
        FToolkit.Dispatch();
      });
    }
  }

  std::vector<TFormRealiser*> Realisers;

 private:
  void Watch() {
    FFd.async_wait(asio::posix::descriptor_base::wait_read, [this](const asio::error_code& ec) {
      if (ec) return;
      FToolkit.Dispatch();
      Watch();
    });
  }

  ui::IToolkit& FToolkit;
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
  if (text.empty() || !ConvertBetweenCodePages(GetACP(), CP_UTF8, text, out)) return text;
  return out;
}

std::string FromUiText(const std::string& text) {
  std::string out;
  if (text.empty() || !ConvertBetweenCodePages(CP_UTF8, GetACP(), text, out)) return text;
  return out;
}

struct TFormRealiser::TBinding final : ui::IWidgetEvents {
  explicit TBinding(TControl* control) : Control(control), Memo(dynamic_cast<TMemo*>(control)) {}

  void WidgetAction(ui::TWidgetAction action, const std::string& text, int value) override {
    const std::string t = FromUiText(text);
    // The widget already shows this; only a handler's further change needs pushing back.
    if (action == ui::waChanged) Shown.Text = t, Shown.Value = value;
    Control->WidgetAction(action, t, value);
  }

  void Sync() {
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
      Widget->Update(u);
      Shown = std::move(s);
      SetMemoMark();
    } else if (append) {
      std::vector<std::string> added;
      for (std::size_t i = MemoCount; i < Memo->Lines.Count(); ++i)
        added.push_back(ToUiText(Memo->Lines[i]));
      Widget->AppendLines(added);
      SetMemoMark();
    }
  }

  void SetMemoMark() {
    if (!Memo) return;
    MemoCount = Memo->Lines.Count();
    MemoLast = MemoCount ? Memo->Lines[MemoCount - 1] : std::string();
  }

  TControl* Control;
  TMemo* Memo;
  ui::IWidget* Widget = nullptr;
  ui::TWidgetState Shown;
  std::size_t MemoCount = 0;
  std::string MemoLast;
};

TFormRealiser::TFormRealiser(ui::IToolkit& toolkit, TForm& form) : FToolkit(toolkit), FForm(form) {
  std::vector<TControl*> all;
  CollectControls(form, all);
  Build(nullptr, nullptr, all);
  if (!gLoop) gLoop = new TUiLoop(toolkit);
  gLoop->Realisers.push_back(this);
}

TFormRealiser::~TFormRealiser() {
  std::erase(gLoop->Realisers, this);
  // Children first: the form's widget takes its children's toolkit widgets with it.
  for (auto it = FBindings.rbegin(); it != FBindings.rend(); ++it) delete (*it)->Widget;
}

void TFormRealiser::Build(TControl* parent, ui::IWidget* parentWidget,
                          const std::vector<TControl*>& all) {
  auto make = [&](TControl* c) {
    auto b = std::make_unique<TBinding>(c);
    c->GetWidgetState(b->Shown);
    ui::TWidgetState u = ToUi(b->Shown);
    if (b->Memo)
      for (const std::string& line : b->Memo->Lines) u.Items.push_back(ToUiText(line));
    b->SetMemoMark();
    b->Widget = FToolkit.CreateWidget(c->WidgetKind(), parentWidget, c->Name, u, b.get());
    ui::IWidget* w = b->Widget;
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
  FBindings.front()->Widget->Show();
}

void TFormRealiser::Hide() {
  FBindings.front()->Widget->Hide();
}

void TFormRealiser::Sync() {
  for (auto& b : FBindings) b->Sync();
}

void UiIdle() {
  if (gLoop) gLoop->Idle();
}

}  // namespace qor
