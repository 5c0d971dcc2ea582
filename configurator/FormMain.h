#pragma once
// cfgQorEmail's one window: the editor of the configuration file that qorSendM reads. It reads
// the file when shown and, when OK is pressed, writes every key it holds, in the file's order,
// into the file as it is then (keys changed meanwhile by another editor are kept).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/MailSettings.h"
#include "common/SettingsSchema.h"
#include "configurator/FormLayout.h"
#include "platform/Controls.h"

namespace qor {

constexpr const char* kCfgVersion = "4.00";

class TFormMain : public TForm {
 public:
  explicit TFormMain(TComponent* owner);

 private:
  // A control that shows a key, and whether its tab checks the value before OK writes it.
  struct TKeyControl {
    const TSettingKey* Key;
    TControl* Control;  // a TEdit, TComboBox or TCheckBox, as the key's Editor.Kind says
    bool Checked;
  };
  // Declared before the controls, which are made from the window's layout (FormLayout.h) and the
  // settings table, in the order the window was designed in; the frame's names below refer into
  // FControls.
  std::vector<TKeyControl> FKeys;
  std::vector<std::unique_ptr<TControl>> FControls;

 public:
  // The frame: pages, groups and buttons. A key's controls are found by their published names
  // (FindComponent), as the language files address them, or by KeyControl.
  TPageControl& PageControl1;
  TTabSheet& TabSMTP;
  TGroupBox& grpEmailView;
  TButton& btnMailDefPortV;
  TGroupBox& grpSSL;
  TTabSheet& TabConnection;
  TButton& btnOK;
  TButton& btnCancel;

  std::string ProgramDir;
  std::string ConfigPath;

  // The control that shows the key name (any case). Throws std::out_of_range for a key the
  // window does not show.
  TControl& KeyControl(const std::string& name) const;

  // Program directory, configuration path from "/CFG", caption with the version.
  void FormCreate();
  // Fills the language list and reads the file into the controls.
  void FormShow();
  // Writes every key; on a failed write shows the error and keeps the window open.
  void btnOKClick();
  void btnCancelClick();
  void btnMailDefPortVClick();

 private:
  // FormMainKeys.cpp: the controls of the layout and of every key on the window; throws
  // std::logic_error for a key the layout leaves without a place, which OK would otherwise reset
  // to its default.
  std::vector<std::unique_ptr<TControl>> CreateControls();
  void CreateKeyControls(std::vector<std::unique_ptr<TControl>>& out, const TSettingKey& key,
                         TControl* parent, const TPlace& label, const TPlace& place, bool checked);
  void CreateFlowingKeys(std::vector<std::unique_ptr<TControl>>& out, TControl* tab,
                         std::uint8_t shownBy, bool checked);
  template <class T>
  T& Frame(const char* name) const;
  // The keys' values into their controls, and back: a value refused (a password a line cannot
  // hold, or a bad value on a tab that checks them) is returned as the reason, and s is then
  // incomplete.
  void ShowValues(const MailSettings& s);
  std::optional<std::string> ReadValues(MailSettings& s) const;
  // Captions from the language file that the configuration names.
  void TranslateCaptions(const std::string& languageFile);
};

// Language files offered beside the program: names ending in ".lng" in any case, leaving out
// hidden files (a leading ".") and read-only ones (no write bit set); sorted by name, since
// directory order on Linux is arbitrary.
std::vector<std::string> ListLanguageFiles(const std::string& dir);

// The configuration path from the command line: the program directory's qorEmail.dat, or the
// value after "/CFG", completed by ResolveConfigPath.
std::string ConfigPathFromParams();

}  // namespace qor
