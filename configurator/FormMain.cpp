#include "configurator/FormMain.h"

#include <sys/stat.h>

#include "common/ConfigFileUpdate.h"
#include "common/MailSettings.h"
#include "common/SettingsSchema.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "platform/Strings.h"

namespace qor {

template <class T>
T& TFormMain::Frame(const char* name) const {
  return dynamic_cast<T&>(*FindComponent(name));
}

TFormMain::TFormMain(TComponent* owner)
    : TForm(owner, "FormMain"),
      FControls(CreateControls()),
      PageControl1(Frame<TPageControl>("PageControl1")),
      TabSMTP(Frame<TTabSheet>("TabSMTP")),
      grpEmailView(Frame<TGroupBox>("grpEmailView")),
      btnMailDefPortV(Frame<TButton>("btnMailDefPortV")),
      grpSSL(Frame<TGroupBox>("grpSSL")),
      TabConnection(Frame<TTabSheet>("TabConnection")),
      btnOK(Frame<TButton>("btnOK")),
      btnCancel(Frame<TButton>("btnCancel")) {
  Caption = "qorEmail Configuration";
  Left = 338, Top = 207, Width = 600, Height = 364;
  btnCancel.Cancel = true;
  OnShow = [this](TComponent*) { FormShow(); };
  btnOK.OnClick = [this](TComponent*) { btnOKClick(); };
  btnCancel.OnClick = [this](TComponent*) { btnCancelClick(); };
  btnMailDefPortV.OnClick = [this](TComponent*) { btnMailDefPortVClick(); };
}

std::vector<std::string> ListLanguageFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : ListFiles(dir)) {
    if (!EndsText(".lng", name) || name[0] == '.') continue;
    struct stat st {};
    // A file whose mode cannot be read, such as a link to nothing, is left out instead of failing
    // the whole list.
    if (::stat(JoinPath(dir, name).c_str(), &st) != 0) continue;
    // Looks at the mode bits, not at what the current user may do: 0444 is left out, while 0644 is
    // listed even for a user who cannot write it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) continue;
    out.push_back(name);
  }
  return out;
}

std::string ConfigPathFromParams() {
  std::string path = JoinPath(Layout().ConfigDir, kDefaultConfigName);
  const int n = ParamCount();
  // The loop does not stop at a match, so with several /CFG switches the last one wins. The switch
  // is matched in any case.
  for (int i = 1; i <= n; ++i)
    if (UpperCase(ParamStr(i)) == "/CFG") path = ParamStr(i + 1);
  return ResolveConfigPath(path);
}

// Call it once: it appends to the caption, so a second call would repeat the version.
void TFormMain::FormCreate() {
  // The editor looks in the program directory only for language files; an installed copy keeps
  // them in its data directory.
  ProgramDir = Layout().DataDir;
  ConfigPath = ConfigPathFromParams();
  Caption = Caption + " - Ver. " + kCfgVersion;
  // An installed copy may edit one of several files; the caption says which.
  if (Layout().Installed()) Caption = Caption + " - " + ConfigPath;
}

void TFormMain::FormShow() {
  auto& languages = dynamic_cast<TComboBox&>(KeyControl("Language"));
  languages.Items.Clear();
  for (std::string& name : ListLanguageFiles(ProgramDir)) languages.Items.Add(std::move(name));
  // Read only: a missing file is created by the first write, not by looking at it.
  // An installed copy shows the system file's values while the user has none of their own.
  const std::string from = ReadableConfigFile(ConfigPath);
  try {
    CheckConfigReadable(from);
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), "cfgQorEmail");  // OK refuses to replace it as well
  }
  const MailSettings s = ReadMailSettings(TIniFile(from), srConfigurator);
  ShowValues(s);
  TranslateCaptions(JoinPath(ProgramDir, languages.ItemIndex >= 0 ? languages.Text() : s.Language));
  // The password edit stays empty then; OK cannot overwrite the stored password, as encoding
  // fails with the same key.
  if (!s.KeyError.empty()) ShowMessageBox(s.KeyError, "cfgQorEmail");
}

void TFormMain::btnOKClick() {
  MailSettings s;
  if (auto refused = ReadValues(s)) {
    ShowMessageBox(*refused, "cfgQorEmail");
    return;
  }
  try {
    // Values read from the system file are written to the user's own, which starts as its copy.
    PrepareConfigForWriting(ConfigPath);
    // Read again under the lock: keys the window does not hold, changed meanwhile by another
    // editor, stay as that editor left them.
    UpdateConfigFile(ConfigPath, [&s](TIniFile& ini) { WriteMailSettings(ini, s); });
    FinishConfigWrite(ConfigPath);
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), "cfgQorEmail");
    return;
  }
  Close();
}

void TFormMain::btnCancelClick() {
  Close();
}

void TFormMain::btnMailDefPortVClick() {
  dynamic_cast<TEdit&>(KeyControl("Port")).Text = FindSettingKey("Port")->Default;
}

}  // namespace qor
