// The editor window through its components, headless: what FormShow puts in the controls and
// what OK writes, for the stored values that need care.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/ConfigFileUpdate.h"
#include "common/MailSettings.h"
#include "common/SettingsSchema.h"
#include "configurator/FormMain.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

// Drives a real TFormMain without a display, against files in a temporary directory that serves as
// both program directory and home of the configuration file. A test usually puts its files down
// with File, calls FormShow to fill the controls from them, reads or edits the controls through
// Named, then presses OK or Cancel. Files must be in place before FormShow. What OK did is judged
// by Closed and by reading the file again from disk, not from the form's own state. The form is a
// member, so gtest builds a new one for each test.
class FormMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. A parameterized test's name contains
    // a slash, as in "ShowAndConfirm/no_file_shows_the_defaults", so the path gains a level and
    // create_directories is needed to make both.
    dir = fs::temp_directory_path() /
          ("qor_cfg_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    // The form is already constructed when SetUp runs, so these paths take effect only for what is
    // called later, such as FormShow and btnOKClick.
    form.ProgramDir = dir.string();
    form.ConfigPath = (dir / "qorEmail.dat").string();
  }
  void TearDown() override {
    fs::remove_all(dir);
    // The application object outlives each test, so it is reset here for the next one. The form, a
    // fixture member, still exists at this point and is destroyed after TearDown.
    Application().Reset();
  }
  void File(const std::string& name, const std::string& text, fs::perms perms = fs::perms(0644)) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // permissions change. A mode without write bits, such as 0444, therefore cannot hinder the
    // write.
    std::ofstream(dir / name, std::ios::binary) << text;
    fs::permissions(dir / name, perms);
  }
  // A control by its published name, as the language files and the widget tree know it.
  template <class T = TControl>
  T& Named(const char* name) {
    // The cast yields null both for an unknown name and for a control of another type. Throwing
    // makes gtest fail the test with the name in the message instead of dereferencing null.
    auto* c = dynamic_cast<T*>(form.FindComponent(name));
    if (!c) throw std::logic_error(std::string("no such control: ") + name);
    return *c;
  }
  std::string Stored(const std::string& key) {
    // A new TIniFile per call reads the file as it is on disk now. The default "<missing>" tells
    // an absent key from one stored with an empty value.
    return TIniFile(form.ConfigPath).ReadString("SendMail", key, "<missing>");
  }

  fs::path dir;
  TFormMain form{&Application()};
};

TEST_F(FormMainTest, LanguageListHoldsWritableVisibleLngFilesSortedWhateverTheirCase) {
  File("spanish.lng", "");
  File("English.lng", "");
  File("GERMAN.LNG", "");
  File(".hidden.lng", "");
  // Mode 0444 has no write bit, which alone must keep this file off the list, since its name would
  // qualify.
  File("locked.lng", "", fs::perms(0444));
  File("notes.txt", "");
  // The name ends in .lng, so only its being a directory can exclude it.
  fs::create_directory(dir / "dir.lng");
  form.FormShow();
  EXPECT_EQ(Named<TComboBox>("cmbIdioma").Items,
            (TStringList{"English.lng", "GERMAN.LNG", "spanish.lng"}));
}

// One row for ShowAndConfirm: what is stored, what the lists then select, and what OK writes. The
// name becomes part of the gtest name, so it must be unique and hold only letters, digits and
// underscores.
struct StoredCase {
  const char* name;
  const char* file;  // content of qorEmail.dat, nullptr for none
  // Expected ItemIndex values, counted from 0, with -1 for no selection.
  int auth, sslType;
  const char* language;  // selected item, "" for none
  // What OK writes back.
  const char* authOut;
  const char* sslOut;
  const char* languageOut;
};

// OK writes the selection, not the text that was read. SSLType=-3 matches none of the three
// entries, so the index is -1 and "-1" is written; "two" is no number, reads as 0 and is written
// as "0". An unlisted klingon.lng leaves nothing selected, so an empty Language replaces it.
const StoredCase kStored[] = {
    {"stored_language_in_another_case_selects_the_listed_file",
     "[SendMail]\r\nLanguage=ENGLISH.LNG\r\n", 0, 0, "English.lng", "0", "0", "English.lng"},
    {"no_file_shows_the_defaults", nullptr, 0, 0, "English.lng", "0", "0", "English.lng"},
    {"no_auth_key_selects_the_first_method", "[SendMail]\r\nHost=h\r\n", 0, 0, "English.lng", "0",
     "0", "English.lng"},
    {"out_of_range_numbers_leave_the_lists_without_selection",
     "[SendMail]\r\nAuth=9\r\nSSLType=-3\r\n", -1, -1, "English.lng", "-1", "-1", "English.lng"},
    {"a_language_that_is_not_listed_leaves_no_selection", "[SendMail]\r\nLanguage=klingon.lng\r\n",
     0, 0, "", "0", "0", ""},
    {"numbers_that_are_not_numbers_read_as_defaults", "[sendmail]\r\nauth=x\r\nSSLTYPE=two\r\n", 0,
     0, "English.lng", "0", "0", "English.lng"},
};

// gtest finds this by argument-dependent lookup and prints the row's name in failure messages;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << c.name;
}

class StoredValues : public FormMainTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, ShowAndConfirm) {
  const StoredCase& c = GetParam();
  File("English.lng", "");
  // With nullptr no file is made at all, which is a different case from an empty one.
  if (c.file) File("qorEmail.dat", c.file);
  form.FormShow();
  EXPECT_EQ(Named<TComboBox>("cmbEMailAuthV").ItemIndex, c.auth);
  EXPECT_EQ(Named<TComboBox>("cmbSslType").ItemIndex, c.sslType);
  EXPECT_EQ(Named<TComboBox>("cmbIdioma").Text(), c.language);
  form.btnOKClick();
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(Stored("Auth"), c.authOut);
  EXPECT_EQ(Stored("SSLType"), c.sslOut);
  EXPECT_EQ(Stored("Language"), c.languageOut);
  if (!c.file) {  // created by OK
    // The file can hold passwords, so one that OK creates must be open to its owner alone. Rows
    // with a stored file are not checked, because File gave that one mode 0644.
    EXPECT_EQ(fs::status(form.ConfigPath).permissions() & fs::perms::all, fs::perms(0600));
  }
}

INSTANTIATE_TEST_SUITE_P(Editor, StoredValues, ::testing::ValuesIn(kStored),
                         [](const auto& p) { return std::string(p.param.name); });

// With nothing to select, OK replaces the stored spanish.lng with an empty value rather than
// keeping it.
TEST_F(FormMainTest, WithoutLanguageFilesTheListIsEmptyAndOkWritesAnEmptyLanguage) {
  File("qorEmail.dat", "[SendMail]\r\nLanguage=spanish.lng\r\n");
  form.FormShow();
  EXPECT_TRUE(Named<TComboBox>("cmbIdioma").Items.Empty());
  form.btnOKClick();
  EXPECT_EQ(Stored("Language"), "");
}

TEST_F(FormMainTest, ShowingTheWindowCreatesNoFileAndCancelWritesNothing) {
  form.FormShow();
  // An edit is pending when Cancel is pressed, so the missing file afterwards shows that the edit
  // was dropped.
  Named<TEdit>("txtEMailHostV").Text = "changed";
  form.btnCancel.Click();
  EXPECT_TRUE(form.Closed());
  EXPECT_FALSE(fs::exists(form.ConfigPath));
}

TEST_F(FormMainTest, DefaultButtonSetsThePortAndEscapePressesCancel) {
  form.FormShow();
  Named<TEdit>("txtEMailPortV").Text = "2525";
  form.btnMailDefPortV.Click();
  // The default is the service name, not a number, so the port field has to accept text as well.
  EXPECT_EQ(Named<TEdit>("txtEMailPortV").Text, "smtp");
  EXPECT_EQ(form.CancelButton(), &form.btnCancel);
  // Escape arrives as a widget action on the form, not on a button; the form has to pass it to its
  // CancelButton, checked just above.
  form.WidgetAction(ui::waEscape, "", 0);
  EXPECT_TRUE(form.Closed());
  EXPECT_FALSE(fs::exists(form.ConfigPath));
}

TEST_F(FormMainTest, AFailedWriteKeepsTheWindowOpen) {
  // A directory where the file should be: no write can succeed, not even as root.
  fs::create_directory(form.ConfigPath);
  form.FormShow();
  form.btnOKClick();
  // Staying open keeps the entries on screen for another try. The failure must also be handled
  // inside btnOKClick, as an exception leaving it would fail this test.
  EXPECT_FALSE(form.Closed());
}

// FormShow is not called, so the constructor alone must have made the controls with these
// positions, captions and list entries.
TEST_F(FormMainTest, TheFirstTabKeepsItsLayoutAndTheSecondHoldsTheConnectionKeys) {
  struct Placed {
    const char* name;
    // Left and top count from the parent's corner: chkUseSSL has left 8 although its group grpSSL
    // starts at 368.
    int left, top, width, height;
    const char* caption;
  };
  const Placed first[] = {
      {"grpEmailView", 5, 4, 356, 229, "Email Data"},
      {"lblMailHostV", 14, 22, 81, 13, "SMTP Host"},
      {"txtEMailHostV", 113, 19, 233, 21, ""},
      {"lblMailPortV", 14, 46, 81, 13, "SMTP Port"},
      {"txtEMailPortV", 113, 43, 136, 21, ""},
      {"btnMailDefPortV", 263, 44, 83, 18, "Default"},
      {"lblMailFromNV", 14, 70, 81, 13, "From Email"},
      {"txtEMailFromV", 113, 67, 233, 21, ""},
      {"lblMailAuthV", 14, 98, 81, 13, "Authentification"},
      {"cmbEMailAuthV", 113, 94, 180, 21, ""},
      {"lblMailUserV", 14, 126, 81, 13, "Auth Username"},
      {"txtEMailUserV", 113, 123, 233, 21, ""},
      {"lblMailPassV", 14, 150, 81, 13, "Auth Password"},
      {"txtEMailPassV", 113, 147, 233, 21, ""},
      {"chkSaveLogSend", 16, 172, 161, 17, "Save log file"},
      {"chkOemChars", 184, 172, 161, 17, "Convert OEM Chars to WIN"},
      {"lblLanguage", 14, 202, 81, 13, "Language"},
      {"cmbIdioma", 113, 198, 180, 21, ""},
      {"grpSSL", 368, 8, 193, 81, "SSL"},
      {"chkUseSSL", 8, 20, 175, 17, "Use SSL"},
      {"lblSslType", 6, 42, 43, 13, "Type"},
      {"cmbSslType", 37, 38, 148, 21, ""},
      {"btnOK", 11, 288, 75, 25, "&Ok"},
      {"btnCancel", 95, 288, 75, 25, "&Cancel"},
  };
  // The second tab's rows follow one another, each 24 pixels below the last.
  const Placed second[] = {
      {"lblTimeout", 14, 15, 110, 13, "Timeout (s)"},
      {"txtTimeout", 130, 12, 100, 21, ""},
      {"lblProxyType", 14, 39, 110, 13, "Proxy type"},
      {"cmbProxyType", 130, 36, 180, 21, ""},
      {"lblProxyServer", 14, 63, 110, 13, "Proxy server"},
      {"txtProxyServer", 130, 60, 233, 21, ""},
      {"lblProxyPort", 14, 87, 110, 13, "Proxy port"},
      {"txtProxyPort", 130, 84, 100, 21, ""},
      {"lblProxyUser", 14, 111, 110, 13, "Proxy user"},
      {"txtProxyUser", 130, 108, 233, 21, ""},
      {"lblProxyPassword", 14, 135, 110, 13, "Proxy password"},
      {"txtProxyPassword", 130, 132, 233, 21, ""},
      {"lblPasswordCommand", 14, 159, 110, 13, "Password command"},
      {"txtPasswordCommand", 130, 156, 420, 21, ""},
      {"lblTlsTrustFile", 14, 183, 110, 13, "TLS trust file"},
      {"txtTlsTrustFile", 130, 180, 420, 21, ""},
      {"lblTlsFingerprint", 14, 207, 110, 13, "TLS fingerprint"},
      {"txtTlsFingerprint", 130, 204, 420, 21, ""},
  };
  std::vector<Placed> all(std::begin(first), std::end(first));
  all.insert(all.end(), std::begin(second), std::end(second));
  for (const Placed& p : all) {
    SCOPED_TRACE(p.name);
    const TControl& control = Named(p.name);
    // Comparing the four numbers as one vector gives a single failure per control that shows the
    // whole rectangle.
    EXPECT_EQ((std::vector<int>{control.Left, control.Top, control.Width, control.Height}),
              (std::vector<int>{p.left, p.top, p.width, p.height}));
    EXPECT_EQ(control.Caption, p.caption);
  }
  EXPECT_EQ(form.TabSMTP.Caption, "Send-Mail");
  EXPECT_EQ(form.TabConnection.Caption, "Connection");
  // Auth is stored as a list index, so an entry's position is part of the file format; moving one
  // would change what existing files mean. The same holds for the two lists below.
  EXPECT_EQ(Named<TComboBox>("cmbEMailAuthV").Items[6], "smtpAuthAutoSelect");
  EXPECT_EQ(Named<TComboBox>("cmbSslType").Items,
            (TStringList{"None", "Implicit (TLS Connection)", "Explicit (STARTTLS)"}));
  EXPECT_EQ(Named<TComboBox>("cmbProxyType").Items,
            (TStringList{"None", "SOCKS4", "SOCKS4A", "SOCKS5", "HTTP CONNECT"}));
  EXPECT_EQ(Named<TEdit>("txtEMailPassV").PasswordChar, '*');
  EXPECT_EQ(Named<TEdit>("txtProxyPassword").PasswordChar, '*');
  // Zero means the text is shown as typed; this field is the contrast to the two masked ones.
  EXPECT_EQ(Named<TEdit>("txtProxyServer").PasswordChar, 0);
  for (const char* name :
       {"txtTimeout", "cmbProxyType", "txtProxyServer", "txtProxyPort", "txtProxyUser",
        "txtProxyPassword", "txtPasswordCommand", "txtTlsTrustFile", "txtTlsFingerprint"})
    EXPECT_EQ(Named(name).Parent, &form.TabConnection) << name;
}

// Mixes keys the window shows, keys it does not show and keys left alone. Unlike Auth, SSLType and
// Language, which OK writes even at their defaults, an untouched TlsTrustFile gets no line.
TEST_F(FormMainTest, TheConnectionTabShowsAndWritesItsKeysAndKeepsTheOthers) {
  File("English.lng", "");
  File("qorEmail.dat",
       "[SendMail]\r\nTimeout=30\r\nProxyType=3\r\nProxyServer=gw\r\nTlsFingerprintOnly=1\r\n");
  form.FormShow();
  EXPECT_EQ(Named<TEdit>("txtTimeout").Text, "30");
  // The stored 3 is an index counted from 0: None, SOCKS4, SOCKS4A, SOCKS5.
  EXPECT_EQ(Named<TComboBox>("cmbProxyType").Text(), "SOCKS5");
  EXPECT_EQ(Named<TEdit>("txtProxyServer").Text, "gw");
  Named<TEdit>("txtProxyPort").Text = "1081";
  // The leading space and the quotes are what an INI reader could trim or strip, so the password
  // must come back from ReadMailSettings character for character.
  Named<TEdit>("txtProxyPassword").Text = " pw \"x\"";
  Named<TEdit>("txtPasswordCommand").Text = "pass show mail";
  Named<TEdit>("txtTlsFingerprint").Text = std::string(64, 'A');
  form.btnOKClick();
  // Stops here if OK refused, since the file would then still hold the old values and the checks
  // below would only add noise.
  ASSERT_TRUE(form.Closed());
  const MailSettings back = ReadMailSettings((dir / "qorEmail.dat").string());
  EXPECT_EQ(back.Timeout, 30);
  EXPECT_EQ(back.ProxyType, 3);
  EXPECT_EQ(back.ProxyPort, "1081");
  EXPECT_EQ(back.ProxyPassword, " pw \"x\"");
  EXPECT_EQ(back.PasswordCommand, "pass show mail");
  EXPECT_EQ(back.TlsFingerprint, std::string(64, 'A'));
  EXPECT_TRUE(back.TlsFingerprintOnly);            // not on the window: kept
  EXPECT_EQ(Stored("TlsTrustFile"), "<missing>");  // left at its default: no line added
}

TEST_F(FormMainTest, ABadConnectionValueKeepsTheWindowOpenAndWritesNothing) {
  // Each value breaks its field in its own way: a word for a number, a port above 65535, a
  // fingerprint that is too short, and control characters inside one-line values.
  const std::pair<const char*, const char*> cases[] = {
      {"txtTimeout", "soon"},         {"txtProxyPort", "99999"},     {"txtTlsFingerprint", "ab:cd"},
      {"txtPasswordCommand", "a\tb"}, {"txtEMailPassV", "in\rside"},
  };
  for (const auto& [field, value] : cases) {
    // FormShow runs again for each case to refill every control. Otherwise the bad value of an
    // earlier case would remain and could be the real reason for a later refusal.
    form.FormShow();
    Named<TEdit>(field).Text = value;
    form.btnOKClick();
    EXPECT_FALSE(form.Closed()) << value;
    EXPECT_FALSE(fs::exists(form.ConfigPath)) << value;
  }
}

TEST_F(FormMainTest, OkKeepsWhatAnotherEditorChangedWhileTheWindowWasOpen) {
  File("qorEmail.dat", "[SendMail]\r\nHost=old\r\nTlsFingerprintOnly=0\r\n");
  form.FormShow();
  // This write falls between FormShow and OK, so OK must apply its values to the file as it now
  // stands, not to what FormShow read. Host goes from old to theirs to mine, while
  // TlsFingerprintOnly goes from 0 to 1 and stays there.
  UpdateConfigFile(form.ConfigPath, [](TIniFile& ini) {
    ini.WriteString("SendMail", "TlsFingerprintOnly", "1");
    ini.WriteString("SendMail", "Host", "theirs");
  });
  Named<TEdit>("txtEMailHostV").Text = "mine";
  form.btnOKClick();
  EXPECT_EQ(Stored("Host"), "mine");             // the window's own key: the window wins
  EXPECT_EQ(Stored("TlsFingerprintOnly"), "1");  // not on the window: kept
}

TEST_F(FormMainTest, ConnectionCaptionsComeFromTheChosenLanguageFile) {
  File("spanish.lng",
       "[Translations]\r\nFormMain.TabConnection.Caption=Conexi\xf3n\r\n"
       "FormMain.lblProxyServer.Caption=Servidor proxy\r\n");
  File("qorEmail.dat", "[SendMail]\r\nLanguage=spanish.lng\r\n");
  form.FormShow();
  // The byte 0xF3 must reach the caption unchanged, as a single byte and not as UTF-8.
  EXPECT_EQ(form.TabConnection.Caption, "Conexi\xf3n");
  EXPECT_EQ(Named("lblProxyServer").Caption, "Servidor proxy");
  // The language file has no key for this label, so its built-in caption stays.
  EXPECT_EQ(Named("lblMailHostV").Caption, "SMTP Host");
}

// Each container's children in the order they are made, which is the order the keyboard moves
// through them.
TEST_F(FormMainTest, TheControlsAreMadeInTheDesignedOrderWhichIsTheirTabOrder) {
  // Each entry is parent/name, so a control moved to another container fails the test just as a
  // reordered one does.
  const std::vector<std::string> designed = {
      "FormMain/PageControl1",
      "PageControl1/TabSMTP",
      "TabSMTP/grpEmailView",
      "grpEmailView/lblMailHostV",
      "grpEmailView/txtEMailHostV",
      "grpEmailView/lblMailPortV",
      "grpEmailView/txtEMailPortV",
      "grpEmailView/btnMailDefPortV",
      "grpEmailView/lblMailFromNV",
      "grpEmailView/txtEMailFromV",
      "grpEmailView/lblMailAuthV",
      "grpEmailView/cmbEMailAuthV",
      "grpEmailView/lblMailUserV",
      "grpEmailView/txtEMailUserV",
      "grpEmailView/lblMailPassV",
      "grpEmailView/txtEMailPassV",
      "grpEmailView/chkSaveLogSend",
      "grpEmailView/chkOemChars",
      "grpEmailView/lblLanguage",
      "grpEmailView/cmbIdioma",
      "TabSMTP/grpSSL",
      "grpSSL/chkUseSSL",
      "grpSSL/lblSslType",
      "grpSSL/cmbSslType",
      "PageControl1/TabConnection",
      "TabConnection/lblTimeout",
      "TabConnection/txtTimeout",
      "TabConnection/lblProxyType",
      "TabConnection/cmbProxyType",
      "TabConnection/lblProxyServer",
      "TabConnection/txtProxyServer",
      "TabConnection/lblProxyPort",
      "TabConnection/txtProxyPort",
      "TabConnection/lblProxyUser",
      "TabConnection/txtProxyUser",
      "TabConnection/lblProxyPassword",
      "TabConnection/txtProxyPassword",
      "TabConnection/lblPasswordCommand",
      "TabConnection/txtPasswordCommand",
      "TabConnection/lblTlsTrustFile",
      "TabConnection/txtTlsTrustFile",
      "TabConnection/lblTlsFingerprint",
      "TabConnection/txtTlsFingerprint",
      "FormMain/btnOK",
      "FormMain/btnCancel",
  };
  // A key added since finds its place among these without moving them.
  std::vector<std::string> made;
  // Components lists everything the form owns, in order of creation; the cast passes over those
  // that are not controls.
  for (const TComponent* c : form.Components())
    if (const auto* control = dynamic_cast<const TControl*>(c)) {
      std::string placed = control->ParentControl()->Name + "/" + control->Name;
      // Unknown entries are skipped, so a new control does not break the test. One that is
      // missing, renamed or given another parent drops out of the result, and the comparison below
      // fails.
      if (std::ranges::find(designed, placed) != designed.end()) made.push_back(std::move(placed));
    }
  EXPECT_EQ(made, designed);
}

// The [Translations] keys of a language file that address the editor's window.
std::vector<std::string> WindowCaptionKeys(const char* file) {
  // Collects key names only, not the translated texts, in the order ReadSection gives them; the
  // comparison of the two language files relies on both.
  std::vector<std::string> keys;
  for (std::string& k :
       TIniFile(std::string(QOR_PEER_DIR) + "/../../lang/" + file).ReadSection("Translations"))
    if (k.starts_with("FormMain.")) keys.push_back(std::move(k));
  return keys;
}

TEST_F(FormMainTest, EveryKeyOnTheWindowHasItsControlAndCaptionAndTheLanguageFilesAddressThem) {
  for (const TSettingKey& key : SettingsSchema()) {
    // Keys shown only by the terminal editor have no control here, so looking one up would throw.
    if (key.ShownBy == sbTerminal) continue;
    SCOPED_TRACE(key.Name);
    const TSettingEditor& e = key.Editor;
    const TControl& control = Named(e.Name);
    EXPECT_EQ(&form.KeyControl(key.Name), &control);
    // Climbs from the control to its tab sheet, because controls on the first tab sit inside group
    // boxes. If there is no sheet above it, the loop ends with null and the comparison fails.
    const TControl* tab = &control;
    while (tab && !dynamic_cast<const TTabSheet*>(tab)) tab = tab->ParentControl();
    EXPECT_EQ(tab, key.ShownBy == sbSendMailTab ? &form.TabSMTP : &form.TabConnection);
    // The language file's key for the caption reaches the control that shows it.
    const std::string captionKey = e.CaptionKey;
    ASSERT_TRUE(captionKey.starts_with("FormMain.") && captionKey.ends_with(".Caption"));
    // Cuts off "FormMain." (9 characters) and ".Caption" (8), both asserted above.
    // "FormMain.lblProxyServer.Caption" has 31 characters, so 14 remain: lblProxyServer.
    const std::string captioned = captionKey.substr(9, captionKey.size() - 9 - 8);
    EXPECT_EQ(Named(captioned.c_str()).Caption, e.Caption);
    // A check box carries its own caption, while other kinds have a separate label, which must
    // share the control's parent to appear beside it.
    if (e.Kind != ctCheckBox) {
      EXPECT_EQ(Named(captioned.c_str()).Parent, control.Parent);
    }
  }
  // Both shipped files give the same captions, each of a component the window has.
  const std::vector<std::string> english = WindowCaptionKeys("english.lng");
  // Two unreadable files would both give empty lists, which compare equal, so the checks below
  // would pass without testing anything.
  ASSERT_FALSE(english.empty());
  EXPECT_EQ(WindowCaptionKeys("spanish.lng"), english);
  for (const std::string& k : english) {
    // Takes the part between the prefix and the last dot: in "FormMain.btnOK.Caption" that dot is
    // at index 14, so 14 - 9 = 5 characters give btnOK.
    const std::string name = k.substr(9, k.rfind('.') - 9);
    EXPECT_NE(form.FindComponent(name), nullptr) << k;
  }
}

TEST(FormMainCreate, CaptionCarriesTheVersionAndCfgNamesAFileBesideTheProgram) {
  char prog[] = "cfgQorEmail";
  char cfg[] = "/cfg";
  char name[] = "branch";
  char* argv[] = {prog, cfg, name};
  // The parameters must be set before FormCreate, which turns "/cfg branch" into the path of
  // branch.dat, adding the extension itself.
  SetParams(3, argv);
  TFormMain f(&Application());
  f.FormCreate();
  EXPECT_EQ(f.Caption, "qorEmail Configuration - Ver. 4.00");
  EXPECT_EQ(f.ConfigPath, JoinPath(ProgramDir(), "branch.dat"));
  // Cuts the parameters back to the program name, so that /cfg does not carry over into tests that
  // run later in this process.
  SetParams(1, argv);
}

}  // namespace
}  // namespace qor
