/*
 * Holds the window's design as one constant table, which TFormMain::CreateControls walks from top
 * to bottom to make the controls. A container has to stand above its contents, because each Parent
 * is looked up among the components already made and the result is dereferenced unchecked.
 */
#include "configurator/FormLayout.h"

#include "common/SettingsSchema.h"

namespace qor {

// Built once, on the first call. A fiKey name must exist in the settings table, and its page must
// come earlier, since that row sets whether the key is checked.
const std::vector<TFormItem>& FormLayout() {
  static const std::vector<TFormItem> kItems = {
      {fiPageControl, "PageControl1", nullptr, {8, 8, 577, 269}},
      {.Kind = fiTabSheet,
       .Name = "TabSMTP",
       .Parent = "PageControl1",
       .Caption = "Send-Mail",
       .Tab = sbSendMailTab},
      {fiGroupBox, "grpEmailView", "TabSMTP", {5, 4, 356, 229}, "Email Data"},
      {fiKey, "Host", "grpEmailView", {113, 19, 233, 21}, "", {14, 22, 81, 13}},
      {fiKey, "Port", "grpEmailView", {113, 43, 136, 21}, "", {14, 46, 81, 13}},
      {fiButton, "btnMailDefPortV", "grpEmailView", {263, 44, 83, 18}, "Default"},
      {fiKey, "From", "grpEmailView", {113, 67, 233, 21}, "", {14, 70, 81, 13}},
      {fiKey, "Auth", "grpEmailView", {113, 94, 180, 21}, "", {14, 98, 81, 13}},
      {fiKey, "Username", "grpEmailView", {113, 123, 233, 21}, "", {14, 126, 81, 13}},
      {fiKey, "Password", "grpEmailView", {113, 147, 233, 21}, "", {14, 150, 81, 13}},
      {fiKey, "SaveLog", "grpEmailView", {16, 172, 161, 17}},
      {fiKey, "OemChars", "grpEmailView", {184, 172, 161, 17}},
      {fiKey, "Language", "grpEmailView", {113, 198, 180, 21}, "", {14, 202, 81, 13}},
      {fiGroupBox, "grpSSL", "TabSMTP", {368, 8, 193, 81}, "SSL"},
      {fiKey, "UseSSL", "grpSSL", {8, 20, 175, 17}},
      {fiKey, "SSLType", "grpSSL", {37, 38, 148, 21}, "", {6, 42, 43, 13}},
      {.Kind = fiTabSheet,
       .Name = "TabConnection",
       .Parent = "PageControl1",
       .Caption = "Connection",
       .Tab = sbConnectionTab,
       .ChecksValues = true},
      {.Kind = fiFlow, .Name = "", .Parent = "TabConnection", .Tab = sbConnectionTab},
      {fiButton, "btnOK", nullptr, {11, 288, 75, 25}, "&Ok"},
      {fiButton, "btnCancel", nullptr, {95, 288, 75, 25}, "&Cancel"},
  };
  // CreateControls is still looping over this vector when a fiFlow row makes CreateFlowingKeys
  // scan it for keys already placed, so its contents must stay fixed.
  return kItems;
}

}  // namespace qor
