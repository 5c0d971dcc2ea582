#include "sender/FrmSendEMail.h"

#include <unistd.h>

#include "platform/Dialogs.h"
#include "platform/VisibleText.h"

namespace qor {

namespace {

constexpr std::size_t kMemoKeep = 200;  // lines kept before the new one is appended

}  // namespace

TfrmSendEMail::TfrmSendEMail(TComponent* owner)
    : TForm(owner, "frmSendEMail"),
      grpDebug(this, "grpDebug"),
      DisplayMemo(this, "DisplayMemo"),
      ProgressBar(this, "ProgressBar"),
      Run(this, Application()) {
  Caption = "Send Email";
  Width = 343;
  Position = poScreenCenter;
  grpDebug.Caption = "Process log";
  grpDebug.Left = 16, grpDebug.Top = 8, grpDebug.Width = 301, grpDebug.Height = 249;
  DisplayMemo.Left = 8, DisplayMemo.Top = 16, DisplayMemo.Width = 281, DisplayMemo.Height = 217;
  DisplayMemo.Parent = &grpDebug;
  DisplayMemo.ReadOnly = true;
  DisplayMemo.Color = clInfoBk;
  // The window grows by the bar's height; nothing else moves.
  ProgressBar.Left = 16, ProgressBar.Top = 263, ProgressBar.Width = 301, ProgressBar.Height = 16;
  Height = 307 + ProgressBar.Height;
  // These callbacks hold a bare this, so they must not be called once the form is gone.
  Run.Log.OnLine = [this](const std::string& line) { ShowLine(line); };
  Run.View.Progress = [this](const TSendProgress& p) { ProgressBar.Position = p.Percent(); };
  Run.View.Box = [this](const std::string& text) { ShowBox(text); };
  Run.View.Close = [this] { Close(); };
}

void TfrmSendEMail::FormCreate() {
  Run.Start();
}

void TfrmSendEMail::ShowBox(const std::string& text) {
  // Without a display the box is a line on standard error.
  if (DisplayAvailable())
    ShowMessageBox(VisibleText(text), Caption);
  else
    ShowMessageBox(TerminalText(text, TerminalCharsetAt(STDERR_FILENO)), Caption);
}

void TfrmSendEMail::ShowLine(const std::string& line) {
  // Trimming comes before the append, so the memo settles at 201 lines: the 200 kept and the new
  // one.
  auto& lines = DisplayMemo.Lines.Lines;
  if (lines.size() > kMemoKeep)
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kMemoKeep));
  lines.push_back(line);
}

}  // namespace qor
