// The send driver: reads the command file and runs the SMTP dialogue request by request.
#include "platform/Files.h"
#include "sender/FrmSendEMail.h"

namespace qor {

void TfrmSendEMail::StartSend() {
  CommandLines.Clear();
  TemplateLines.Clear();
  if (!FileExists(CommandFilePath)) {
    Failed = true;
    return;
  }
  CommandLines.LoadFromFile(CommandFilePath);
  // Deleted before anything is sent, whatever the outcome.
  if (DeleteCommandFile && FileExists(CommandFilePath)) DeleteFile(CommandFilePath);
  if (!SavePath.empty()) {
    TemplateLines.SaveToFile(SavePath);
    Failed = true;
    return;
  }
  // Until the SMTP dialogue exists a run that reaches this point has nothing more it can do.
  Failed = true;
}

}  // namespace qor
