// The send driver: reads the command file and runs the SMTP dialogue request by request.
#include "platform/Files.h"
#include "sender/FrmSendEMail.h"

namespace qor {

void TfrmSendEMail::StartSend() {
  Fields.Reset();
  if (!FileExists(CommandFilePath)) {
    Failed = true;
    return;
  }
  Fields.CommandLines.LoadFromFile(CommandFilePath);
  Reader.OemChars = Settings.OemChars;
  Reader.ReadCommandFile();
  // Deleted before anything is sent, whatever the outcome.
  if (DeleteCommandFile && FileExists(CommandFilePath)) DeleteFile(CommandFilePath);
  if (!SavePath.empty()) {
    Fields.TemplateLines.SaveToFile(SavePath);
    Failed = true;
    return;
  }
  // Until the SMTP dialogue exists a run that reaches this point has nothing more it can do.
  Failed = true;
}

}  // namespace qor
