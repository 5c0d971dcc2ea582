// The editor's second tab, "Connection": the keys beyond the first tab's (time limit, proxy,
// password command, TLS trust). Unlike the first tab, its values are checked before OK writes
// anything: a bad one would otherwise only show when a mail fails to go.
#include "common/SettingsSchema.h"
#include "configurator/FormMain.h"
#include "platform/Strings.h"
#include "translate/VorIdioma.h"

namespace qor {

namespace {

constexpr int kLabelLeft = 14, kLabelWidth = 110, kEditLeft = 130, kRowHeight = 24;

}  // namespace

void TFormMain::CreateConnectionTab() {
  TabConnection.Caption = "Connection";
  TControl* const tab = &TabConnection;
  struct TRow {
    TLabel& Label;
    TControl& Field;
    const char* Caption;
    int Width;
  };
  // The order here is the order on screen. Tops start at 12 and grow by 24, so the third row, the
  // proxy server, has its field at 12 + 2 * 24 = 60 and its label 3 lower, at 63.
  const TRow rows[] = {
      {lblTimeout, txtTimeout, "Timeout (s)", 100},
      {lblProxyType, cmbProxyType, "Proxy type", 180},
      {lblProxyServer, txtProxyServer, "Proxy server", 233},
      {lblProxyPort, txtProxyPort, "Proxy port", 100},
      {lblProxyUser, txtProxyUser, "Proxy user", 233},
      {lblProxyPassword, txtProxyPassword, "Proxy password", 233},
      {lblPasswordCommand, txtPasswordCommand, "Password command", 420},
      {lblTlsTrustFile, txtTlsTrustFile, "TLS trust file", 420},
      {lblTlsFingerprint, txtTlsFingerprint, "TLS fingerprint", 420},
  };
  int top = 12;
  for (const TRow& r : rows) {
    Place(r.Label, tab, kLabelLeft, top + 3, kLabelWidth, 13, r.Caption);
    Place(r.Field, tab, kEditLeft, top, r.Width, 21);
    top += kRowHeight;
  }
  // ShowConnectionTab selects an entry of this list by index, so the list is filled while the tab
  // is built.
  SetChoices(cmbProxyType, "ProxyType");
  txtProxyPassword.PasswordChar = '*';
}

void TFormMain::ShowConnectionTab(const MailSettings& s) {
  txtTimeout.Text = IntToStr(s.Timeout);
  cmbProxyType.ItemIndex = ChoiceIndex(cmbProxyType, s.ProxyType);
  txtProxyServer.Text = s.ProxyServer;
  txtProxyPort.Text = s.ProxyPort;
  txtProxyUser.Text = s.ProxyUser;
  txtProxyPassword.Text = s.ProxyPassword;
  txtPasswordCommand.Text = s.PasswordCommand;
  txtTlsTrustFile.Text = s.TlsTrustFile;
  txtTlsFingerprint.Text = s.TlsFingerprint;
}

// Returns the first refusal as text, or nullopt once every value is stored. Values are stored as
// the loop goes: a refused ProxyPort leaves Timeout, ProxyType and ProxyServer already changed in
// s, so s is complete only after nullopt.
std::optional<std::string> TFormMain::ReadConnectionTab(MailSettings& s) const {
  const std::pair<const char*, std::string> values[] = {
      {"Timeout", Trim(txtTimeout.Text)},
      {"ProxyType", IntToStr(cmbProxyType.ItemIndex < 0 ? 0 : cmbProxyType.ItemIndex)},
      {"ProxyServer", txtProxyServer.Text},
      {"ProxyPort", Trim(txtProxyPort.Text)},
      {"ProxyUser", txtProxyUser.Text},
      {"ProxyPassword", txtProxyPassword.Text},
      {"PasswordCommand", txtPasswordCommand.Text},
      {"TlsTrustFile", txtTlsTrustFile.Text},
      {"TlsFingerprint", Trim(txtTlsFingerprint.Text)},
  };
  for (const auto& [name, value] : values) {
    // The result is dereferenced unchecked, so each name in the table above must be a key of the
    // schema.
    const TSettingKey& key = *FindSettingKey(name);
    auto refused = key.Scrambled ? CheckPassword(value) : CheckSettingValue(key, value, ProgramDir);
    // CheckPassword is not told the key, so its reason gets the name put in front here.
    if (refused) return key.Scrambled ? std::string(name) + ": " + *refused : *refused;
    // The member pointer held by the key decides the conversion: text is stored as it stands,
    // while a number such as "30" becomes the int 30.
    if (auto text = std::get_if<std::string MailSettings::*>(&key.Field))
      s.*(*text) = value;
    else if (auto number = std::get_if<int MailSettings::*>(&key.Field))
      s.*(*number) = StrToIntDef(value, 0);
  }
  return std::nullopt;
}

void TFormMain::TranslateCaptions(const std::string& languageFile) {
  TVorIdioma lang;
  lang.LanguageFile = languageFile;
  lang.ObjStart = this;
  lang.Translate();
}

}  // namespace qor
