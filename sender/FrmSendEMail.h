#pragma once
// The send window: it owns the run and shows the run's process log, progress and message
// boxes. Its creation handler starts the run; the process ends when the window closes.
#include <string>

#include "platform/Controls.h"
#include "sender/SendRun.h"

namespace qor {

class TfrmSendEMail : public TForm {
 public:
  explicit TfrmSendEMail(TComponent* owner);

  // Components, created in this order.
  TGroupBox grpDebug;
  TMemo DisplayMemo;
  // Under the log, outside the group: how far the message data is during DATA.
  TProgressBar ProgressBar;
  // The run, with the clients smtpClient and smtpLog, SslContext1 and Lang.
  TSendRun Run;

  // Start-up: the whole run up to the start of the SMTP dialogue.
  void FormCreate();
  // The process's exit status.
  int ExitStatus() const { return Run.ExitStatus(); }

 private:
  // A process-log line into the memo, which keeps the newest lines only.
  void ShowLine(const std::string& line);
  // A message box, its control characters made visible.
  void ShowBox(const std::string& text);
};

}  // namespace qor
