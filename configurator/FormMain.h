#pragma once
// cfgQorEmail's one window: the editor of the configuration file that qorSendM reads. It reads
// the file when shown and, when OK is pressed, writes every key it holds, in the file's order,
// into the file as it is then (keys changed meanwhile by another editor are kept).
#include <optional>
#include <string>
#include <vector>

#include "common/MailSettings.h"
#include "platform/Controls.h"

namespace qor {

constexpr const char* kCfgVersion = "4.00";

class TFormMain : public TForm {
 public:
  explicit TFormMain(TComponent* owner);

  // Components, created in this order; each sits in the one declared before its own group.
  TPageControl PageControl1;
  TTabSheet TabSMTP;
  TGroupBox grpEmailView;
  TLabel lblMailHostV;
  TEdit txtEMailHostV;
  TLabel lblMailPortV;
  TEdit txtEMailPortV;
  TButton btnMailDefPortV;
  TLabel lblMailFromNV;
  TEdit txtEMailFromV;
  TLabel lblMailAuthV;
  TComboBox cmbEMailAuthV;
  TLabel lblMailUserV;
  TEdit txtEMailUserV;
  TLabel lblMailPassV;
  TEdit txtEMailPassV;
  TCheckBox chkSaveLogSend;
  TCheckBox chkOemChars;
  TLabel lblLanguage;
  TComboBox cmbIdioma;
  TGroupBox grpSSL;
  TCheckBox chkUseSSL;
  TLabel lblSslType;
  TComboBox cmbSslType;
  // The second tab: connection settings beyond the first tab's.
  TTabSheet TabConnection;
  TLabel lblTimeout;
  TEdit txtTimeout;
  TLabel lblProxyType;
  TComboBox cmbProxyType;
  TLabel lblProxyServer;
  TEdit txtProxyServer;
  TLabel lblProxyPort;
  TEdit txtProxyPort;
  TLabel lblProxyUser;
  TEdit txtProxyUser;
  TLabel lblProxyPassword;
  TEdit txtProxyPassword;
  TLabel lblPasswordCommand;
  TEdit txtPasswordCommand;
  TLabel lblTlsTrustFile;
  TEdit txtTlsTrustFile;
  TLabel lblTlsFingerprint;
  TEdit txtTlsFingerprint;
  TButton btnOK;
  TButton btnCancel;

  std::string ProgramDir;
  std::string ConfigPath;

  // Program directory, configuration path from "/CFG", caption with the version.
  void FormCreate();
  // Fills the language list and reads the file into the controls.
  void FormShow();
  // Writes every key; on a failed write shows the error and keeps the window open.
  void btnOKClick();
  void btnCancelClick();
  void btnMailDefPortVClick();

 private:
  // The second tab (FormMainConnection.cpp): its layout, its values, and the values it holds,
  // checked; a refused one is returned as the reason, and nothing is written then.
  void CreateConnectionTab();
  void ShowConnectionTab(const MailSettings& s);
  std::optional<std::string> ReadConnectionTab(MailSettings& s) const;
  // Captions from the language file that the configuration names.
  void TranslateCaptions(const std::string& languageFile);
};

// Puts c on parent at the given place with the given caption.
void Place(TControl& c, TControl* parent, int left, int top, int width, int height,
           std::string caption = {});
// A list's items are the key's choices, in the order of the numbers the file stores.
void SetChoices(TComboBox& list, const char* key);
// The list position of a stored number, or -1 (no selection) when it names no item.
int ChoiceIndex(const TComboBox& list, int stored);

// Language files offered beside the program: names ending in ".lng" in any case, leaving out
// hidden files (a leading ".") and read-only ones (no write bit set); sorted by name, since
// directory order on Linux is arbitrary.
std::vector<std::string> ListLanguageFiles(const std::string& dir);

// The configuration path from the command line: the program directory's qorEmail.dat, or the
// value after "/CFG", completed by ResolveConfigPath.
std::string ConfigPathFromParams();

}  // namespace qor
