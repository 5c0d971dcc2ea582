/*
 * Builds the configuration window and carries settings between the file and its controls. The
 * constructor places the controls, fills the choice lists from the key table and binds the events;
 * FormCreate then fixes the language directory and file path, which FormShow and the OK handler
 * depend on, so it has to run before the window is shown. Showing reads the file into the
 * controls. OK gathers them into a fresh MailSettings, refuses bad input before touching the disk,
 * and closes the window only after the write succeeds.
 */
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

void Place(TControl& c, TControl* parent, int left, int top, int width, int height,
           std::string caption) {
  c.Parent = parent;
  c.Left = left, c.Top = top, c.Width = width, c.Height = height;
  c.Caption = std::move(caption);
}

// The lookup is used without a null test, so key must be a name in the settings table. Clearing
// first makes a repeated call replace the items instead of doubling them.
void SetChoices(TComboBox& list, const char* key) {
  list.Items.Clear();
  for (const char* item : FindSettingKey(key)->Choices) list.Items.Add(item);
}

int ChoiceIndex(const TComboBox& list, int stored) {
  // The sign is tested before the cast to an unsigned type. With the three SSLType items, 2 gives
  // 2, while 3 and -1 both give -1.
  return stored >= 0 && static_cast<std::size_t>(stored) < list.Items.Count() ? stored : -1;
}

// Members are constructed in the order the class declares them, whatever the order here, and the
// tabs take PageControl1 as an argument, so it must stay declared before them.
TFormMain::TFormMain(TComponent* owner)
    : TForm(owner, "FormMain"),
      PageControl1(this, "PageControl1"),
      TabSMTP(this, "TabSMTP", PageControl1),
      grpEmailView(this, "grpEmailView"),
      lblMailHostV(this, "lblMailHostV"),
      txtEMailHostV(this, "txtEMailHostV"),
      lblMailPortV(this, "lblMailPortV"),
      txtEMailPortV(this, "txtEMailPortV"),
      btnMailDefPortV(this, "btnMailDefPortV"),
      lblMailFromNV(this, "lblMailFromNV"),
      txtEMailFromV(this, "txtEMailFromV"),
      lblMailAuthV(this, "lblMailAuthV"),
      cmbEMailAuthV(this, "cmbEMailAuthV"),
      lblMailUserV(this, "lblMailUserV"),
      txtEMailUserV(this, "txtEMailUserV"),
      lblMailPassV(this, "lblMailPassV"),
      txtEMailPassV(this, "txtEMailPassV"),
      chkSaveLogSend(this, "chkSaveLogSend"),
      chkOemChars(this, "chkOemChars"),
      lblLanguage(this, "lblLanguage"),
      cmbIdioma(this, "cmbIdioma"),
      grpSSL(this, "grpSSL"),
      chkUseSSL(this, "chkUseSSL"),
      lblSslType(this, "lblSslType"),
      cmbSslType(this, "cmbSslType"),
      TabConnection(this, "TabConnection", PageControl1),
      lblTimeout(this, "lblTimeout"),
      txtTimeout(this, "txtTimeout"),
      lblProxyType(this, "lblProxyType"),
      cmbProxyType(this, "cmbProxyType"),
      lblProxyServer(this, "lblProxyServer"),
      txtProxyServer(this, "txtProxyServer"),
      lblProxyPort(this, "lblProxyPort"),
      txtProxyPort(this, "txtProxyPort"),
      lblProxyUser(this, "lblProxyUser"),
      txtProxyUser(this, "txtProxyUser"),
      lblProxyPassword(this, "lblProxyPassword"),
      txtProxyPassword(this, "txtProxyPassword"),
      lblPasswordCommand(this, "lblPasswordCommand"),
      txtPasswordCommand(this, "txtPasswordCommand"),
      lblTlsTrustFile(this, "lblTlsTrustFile"),
      txtTlsTrustFile(this, "txtTlsTrustFile"),
      lblTlsFingerprint(this, "lblTlsFingerprint"),
      txtTlsFingerprint(this, "txtTlsFingerprint"),
      btnOK(this, "btnOK"),
      btnCancel(this, "btnCancel") {
  Caption = "qorEmail Configuration";
  Left = 338, Top = 207, Width = 600, Height = 364;
  Place(PageControl1, this, 8, 8, 577, 269);
  TabSMTP.Caption = "Send-Mail";
  TControl* const tab = &TabSMTP;
  TControl* const grp = &grpEmailView;
  Place(grpEmailView, tab, 5, 4, 356, 229, "Email Data");
  Place(lblMailHostV, grp, 14, 22, 81, 13, "SMTP Host");
  Place(txtEMailHostV, grp, 113, 19, 233, 21);
  Place(lblMailPortV, grp, 14, 46, 81, 13, "SMTP Port");
  Place(txtEMailPortV, grp, 113, 43, 136, 21);
  Place(btnMailDefPortV, grp, 263, 44, 83, 18, "Default");
  Place(lblMailFromNV, grp, 14, 70, 81, 13, "From Email");
  Place(txtEMailFromV, grp, 113, 67, 233, 21);
  Place(lblMailAuthV, grp, 14, 98, 81, 13, "Authentification");
  Place(cmbEMailAuthV, grp, 113, 94, 180, 21);
  // The lists are filled here, before any show, because ChoiceIndex measures a stored number
  // against the items present: an empty list would turn each one into "no selection".
  SetChoices(cmbEMailAuthV, "Auth");
  Place(lblMailUserV, grp, 14, 126, 81, 13, "Auth Username");
  Place(txtEMailUserV, grp, 113, 123, 233, 21);
  Place(lblMailPassV, grp, 14, 150, 81, 13, "Auth Password");
  Place(txtEMailPassV, grp, 113, 147, 233, 21);
  txtEMailPassV.PasswordChar = '*';
  Place(chkSaveLogSend, grp, 16, 172, 161, 17, "Save log file");
  Place(chkOemChars, grp, 184, 172, 161, 17, "Convert OEM Chars to WIN");
  Place(lblLanguage, grp, 14, 202, 81, 13, "Language");
  Place(cmbIdioma, grp, 113, 198, 180, 21);
  Place(grpSSL, tab, 368, 8, 193, 81, "SSL");
  Place(chkUseSSL, &grpSSL, 8, 20, 175, 17, "Use SSL");
  Place(lblSslType, &grpSSL, 6, 42, 43, 13, "Type");
  Place(cmbSslType, &grpSSL, 37, 38, 148, 21);
  SetChoices(cmbSslType, "SSLType");
  CreateConnectionTab();
  Place(btnOK, this, 11, 288, 75, 25, "&Ok");
  Place(btnCancel, this, 95, 288, 75, 25, "&Cancel");
  btnCancel.Cancel = true;
  // The handlers capture this, so they must not be called after the form is gone. FormCreate is
  // not among them and needs a call of its own.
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
  // Emptied first because the window may be shown again. The list must be filled before the stored
  // language is looked up in it further down.
  cmbIdioma.Items.Clear();
  for (std::string& name : ListLanguageFiles(ProgramDir)) cmbIdioma.Items.Add(std::move(name));
  // Read only: a missing file is created by the first write, not by looking at it.
  // An installed copy shows the system file's values while the user has none of their own.
  const std::string from = ReadableConfigFile(ConfigPath);
  try {
    CheckConfigReadable(from);
  } catch (const std::exception& e) {
    // The message does not end the method: the controls are still filled from what can be read.
    ShowMessageBox(e.what(), "cfgQorEmail");  // OK refuses to replace it as well
  }
  const MailSettings s = ReadMailSettings(TIniFile(from), srConfigurator);
  txtEMailHostV.Text = s.Host;
  txtEMailPortV.Text = s.Port;
  txtEMailFromV.Text = s.From;
  cmbEMailAuthV.ItemIndex = ChoiceIndex(cmbEMailAuthV, s.Auth);
  txtEMailUserV.Text = s.Username;
  txtEMailPassV.Text = s.Password;
  chkSaveLogSend.Checked = s.SaveLog;
  cmbIdioma.ItemIndex = cmbIdioma.Items.IndexOf(s.Language);
  chkOemChars.Checked = s.OemChars;
  chkUseSSL.Checked = s.UseSSL;
  cmbSslType.ItemIndex = ChoiceIndex(cmbSslType, s.SSLType);
  ShowConnectionTab(s);
  // Runs after the language has been selected, as it prefers the selected item's text; when the
  // configured file is not in the list, the configured name is tried instead.
  TranslateCaptions(JoinPath(ProgramDir, cmbIdioma.ItemIndex >= 0 ? cmbIdioma.Text() : s.Language));
  // The password edit stays empty then; OK cannot overwrite the stored password, as encoding
  // fails with the same key.
  if (!s.KeyError.empty()) ShowMessageBox(s.KeyError, "cfgQorEmail");
}

void TFormMain::btnOKClick() {
  MailSettings s;
  // Takes the second tab's values into s and its refusal, if there is one. The password test comes
  // later and overwrites that reason, so when both fail the password is the one reported.
  std::optional<std::string> refused = ReadConnectionTab(s);
  // Stored exactly or not at all: a line of the file cannot hold a control character.
  if (auto bad = CheckPassword(txtEMailPassV.Text)) refused = "Password: " + *bad;
  // Leaves before anything is written and keeps the window open with the input as typed.
  if (refused) {
    ShowMessageBox(*refused, "cfgQorEmail");
    return;
  }
  s.Host = txtEMailHostV.Text;
  s.Port = txtEMailPortV.Text;
  s.From = txtEMailFromV.Text;
  // With no selection ItemIndex is -1, and s carries that number on.
  s.Auth = cmbEMailAuthV.ItemIndex;
  s.Username = txtEMailUserV.Text;
  s.Password = txtEMailPassV.Text;
  s.SaveLog = chkSaveLogSend.Checked;
  s.Language = cmbIdioma.Text();
  s.OemChars = chkOemChars.Checked;
  s.UseSSL = chkUseSSL.Checked;
  s.SSLType = cmbSslType.ItemIndex;
  try {
    // Values read from the system file are written to the user's own, which starts as its copy.
    PrepareConfigForWriting(ConfigPath);
    // Read again under the lock: keys the window does not hold, changed meanwhile by another
    // editor, stay as that editor left them.
    UpdateConfigFile(ConfigPath, [&s](TIniFile& ini) { WriteMailSettings(ini, s); });
    // Belongs after the update: the order is prepare, update, finish, and an exception in one step
    // skips the rest, shows its message and leaves the window open.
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
  // Changes the edit alone; the file keeps its old port until OK. The text equals the Port default
  // in the settings table.
  txtEMailPortV.Text = "smtp";
}

}  // namespace qor
