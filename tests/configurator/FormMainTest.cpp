// The editor window through its components, headless: what FormShow puts in the controls and
// what OK writes, for the stored values that need care.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/ConfigFileUpdate.h"
#include "common/MailSettings.h"
#include "configurator/FormMain.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own and a window whose paths point into it. FormCreate is not
// called here, so SetUp sets ProgramDir and ConfigPath itself, and a test calls FormShow once its
// files are in place.
class FormMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qor_cfg_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name of a parameterised test contains a slash, so the path can be two levels deep and
    // create_directory would not be enough.
    fs::create_directories(dir);
    form.ProgramDir = dir.string();
    form.ConfigPath = (dir / "qorEmail.dat").string();
  }
  void TearDown() override {
    fs::remove_all(dir);
    // The application object outlives the window and is shared by the tests, so it is reset after
    // each one.
    Application().Reset();
  }
  void File(const std::string& name, const std::string& text, fs::perms perms = fs::perms(0644)) {
    std::ofstream(dir / name, std::ios::binary) << text;
    // The mode is set explicitly because the one a new file gets depends on the umask.
    fs::permissions(dir / name, perms);
  }
  std::string Stored(const std::string& key) {
    // Reads the file anew, so the answer is what is on disk and not what the window holds. The
    // fallback tells a missing key from an empty one.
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
  File("locked.lng", "", fs::perms(0444));
  File("notes.txt", "");
  // A directory with a matching name must be left out, like the hidden file, the read-only file
  // and the one with another ending. GERMAN.LNG shows that the ending matches in capitals too.
  fs::create_directory(dir / "dir.lng");
  form.FormShow();
  EXPECT_EQ(form.cmbIdioma.Items, (TStringList{"English.lng", "GERMAN.LNG", "spanish.lng"}));
}

struct StoredCase {
  const char* name;
  const char* file;  // content of qorEmail.dat, nullptr for none
  // Expected indexes of the two lists after FormShow, with -1 for no selection.
  int auth, sslType;
  const char* language;  // selected item, "" for none
  // What OK writes back.
  const char* authOut;
  const char* sslOut;
  const char* languageOut;
};

// OK writes what the lists show, not what was stored: SSLType=-3 gives no selection and comes back
// as -1, ENGLISH.LNG comes back in the spelling of the listed file, and a language that is not
// listed comes back empty.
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

// GoogleTest finds this function by argument type and then prints a failing case by name instead
// of as raw bytes.
void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << c.name;
}

class StoredValues : public FormMainTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, ShowAndConfirm) {
  const StoredCase& c = GetParam();
  File("English.lng", "");
  // The case without a file leaves the path empty, so OK has to create it.
  if (c.file) File("qorEmail.dat", c.file);
  form.FormShow();
  EXPECT_EQ(form.cmbEMailAuthV.ItemIndex, c.auth);
  EXPECT_EQ(form.cmbSslType.ItemIndex, c.sslType);
  EXPECT_EQ(form.cmbIdioma.Text(), c.language);
  form.btnOKClick();
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(Stored("Auth"), c.authOut);
  EXPECT_EQ(Stored("SSLType"), c.sslOut);
  EXPECT_EQ(Stored("Language"), c.languageOut);
  if (!c.file) {  // created by OK
    EXPECT_EQ(fs::status(form.ConfigPath).permissions() & fs::perms::all, fs::perms(0600));
  }
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Editor, StoredValues, ::testing::ValuesIn(kStored),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FormMainTest, WithoutLanguageFilesTheListIsEmptyAndOkWritesAnEmptyLanguage) {
  File("qorEmail.dat", "[SendMail]\r\nLanguage=spanish.lng\r\n");
  // The stored spanish.lng has no file to match, so nothing can be selected and OK replaces it
  // with an empty value.
  form.FormShow();
  EXPECT_TRUE(form.cmbIdioma.Items.Empty());
  form.btnOKClick();
  EXPECT_EQ(Stored("Language"), "");
}

TEST_F(FormMainTest, ShowingTheWindowCreatesNoFileAndCancelWritesNothing) {
  form.FormShow();
  form.txtEMailHostV.Text = "changed";
  form.btnCancel.Click();
  EXPECT_TRUE(form.Closed());
  EXPECT_FALSE(fs::exists(form.ConfigPath));
}

TEST_F(FormMainTest, DefaultButtonSetsThePortAndEscapePressesCancel) {
  form.FormShow();
  form.txtEMailPortV.Text = "2525";
  form.btnMailDefPortV.Click();
  EXPECT_EQ(form.txtEMailPortV.Text, "smtp");
  EXPECT_EQ(form.CancelButton(), &form.btnCancel);
  // Escape goes in as a widget event, so this covers the way from the key to the cancel button and
  // not just the button's own handler.
  form.WidgetAction(ui::waEscape, "", 0);
  EXPECT_TRUE(form.Closed());
  EXPECT_FALSE(fs::exists(form.ConfigPath));
}

TEST_F(FormMainTest, AFailedWriteKeepsTheWindowOpen) {
  // A directory where the file should be: no write can succeed, not even as root.
  fs::create_directory(form.ConfigPath);
  form.FormShow();
  form.btnOKClick();
  EXPECT_FALSE(form.Closed());
}

TEST_F(FormMainTest, TheFirstTabKeepsItsLayoutAndTheSecondHoldsTheConnectionKeys) {
  struct Placed {
    const TControl& control;
    int left, top, width, height;
    const char* caption;
  };
  // Position, size and caption of each control on the first tab and of the two buttons. Edit
  // fields and lists have no caption, so theirs is empty.
  const Placed first[] = {
      {form.grpEmailView, 5, 4, 356, 229, "Email Data"},
      {form.lblMailHostV, 14, 22, 81, 13, "SMTP Host"},
      {form.txtEMailHostV, 113, 19, 233, 21, ""},
      {form.lblMailPortV, 14, 46, 81, 13, "SMTP Port"},
      {form.txtEMailPortV, 113, 43, 136, 21, ""},
      {form.btnMailDefPortV, 263, 44, 83, 18, "Default"},
      {form.lblMailFromNV, 14, 70, 81, 13, "From Email"},
      {form.txtEMailFromV, 113, 67, 233, 21, ""},
      {form.lblMailAuthV, 14, 98, 81, 13, "Authentification"},
      {form.cmbEMailAuthV, 113, 94, 180, 21, ""},
      {form.lblMailUserV, 14, 126, 81, 13, "Auth Username"},
      {form.txtEMailUserV, 113, 123, 233, 21, ""},
      {form.lblMailPassV, 14, 150, 81, 13, "Auth Password"},
      {form.txtEMailPassV, 113, 147, 233, 21, ""},
      {form.chkSaveLogSend, 16, 172, 161, 17, "Save log file"},
      {form.chkOemChars, 184, 172, 161, 17, "Convert OEM Chars to WIN"},
      {form.lblLanguage, 14, 202, 81, 13, "Language"},
      {form.cmbIdioma, 113, 198, 180, 21, ""},
      {form.grpSSL, 368, 8, 193, 81, "SSL"},
      {form.chkUseSSL, 8, 20, 175, 17, "Use SSL"},
      {form.lblSslType, 6, 42, 43, 13, "Type"},
      {form.cmbSslType, 37, 38, 148, 21, ""},
      {form.btnOK, 11, 288, 75, 25, "&Ok"},
      {form.btnCancel, 95, 288, 75, 25, "&Cancel"},
  };
  for (const Placed& p : first) {
    SCOPED_TRACE(p.control.Name);
    // Comparing the four numbers as one vector makes a failure print all of them together.
    EXPECT_EQ((std::vector<int>{p.control.Left, p.control.Top, p.control.Width, p.control.Height}),
              (std::vector<int>{p.left, p.top, p.width, p.height}));
    EXPECT_EQ(p.control.Caption, p.caption);
  }
  EXPECT_EQ(form.TabSMTP.Caption, "Send-Mail");
  EXPECT_EQ(form.TabConnection.Caption, "Connection");
  // The index in the list is the number stored as Auth, so moving an item would change what
  // existing files mean.
  EXPECT_EQ(form.cmbEMailAuthV.Items[6], "smtpAuthAutoSelect");
  EXPECT_EQ(form.cmbSslType.Items,
            (TStringList{"None", "Implicit (TLS Connection)", "Explicit (STARTTLS)"}));
  // The element type is spelled out because edits and lists are different classes and a braced
  // list of their addresses has no common type to deduce.
  for (const TControl* c : std::vector<const TControl*>{
           &form.txtTimeout, &form.cmbProxyType, &form.txtProxyServer, &form.txtProxyPort,
           &form.txtProxyUser, &form.txtProxyPassword, &form.txtPasswordCommand,
           &form.txtTlsTrustFile, &form.txtTlsFingerprint})
    EXPECT_EQ(c->Parent, &form.TabConnection) << c->Name;
}

TEST_F(FormMainTest, TheConnectionTabShowsAndWritesItsKeysAndKeepsTheOthers) {
  File("English.lng", "");
  File("qorEmail.dat",
       "[SendMail]\r\nTimeout=30\r\nProxyType=3\r\nProxyServer=gw\r\nTlsFingerprintOnly=1\r\n");
  form.FormShow();
  EXPECT_EQ(form.txtTimeout.Text, "30");
  // The stored 3 is used as an index into the list, where it selects SOCKS5.
  EXPECT_EQ(form.cmbProxyType.Text(), "SOCKS5");
  EXPECT_EQ(form.txtProxyServer.Text, "gw");
  form.txtProxyPort.Text = "1081";
  // The leading blank and the quotes must survive being scrambled, written and read again.
  form.txtProxyPassword.Text = " pw \"x\"";
  form.txtPasswordCommand.Text = "pass show mail";
  form.txtTlsFingerprint.Text = std::string(64, 'A');
  form.btnOKClick();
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
  // Pointers to members let one loop put a bad value into a different field each time: not a
  // number, a port above 65535, too few digits, a tab, and a carriage return.
  const std::pair<TEdit TFormMain::*, const char*> cases[] = {
      {&TFormMain::txtTimeout, "soon"},         {&TFormMain::txtProxyPort, "99999"},
      {&TFormMain::txtTlsFingerprint, "ab:cd"}, {&TFormMain::txtPasswordCommand, "a\tb"},
      {&TFormMain::txtEMailPassV, "in\rside"},
  };
  for (const auto& [field, value] : cases) {
    // Filling the controls again removes the bad value of the previous round, so each refusal
    // comes from one field alone.
    form.FormShow();
    (form.*field).Text = value;
    form.btnOKClick();
    EXPECT_FALSE(form.Closed()) << value;
    EXPECT_FALSE(fs::exists(form.ConfigPath)) << value;
  }
}

TEST_F(FormMainTest, OkKeepsWhatAnotherEditorChangedWhileTheWindowWasOpen) {
  File("qorEmail.dat", "[SendMail]\r\nHost=old\r\nTlsFingerprintOnly=0\r\n");
  form.FormShow();
  // This changes the file after the window has read it. OK must apply its keys to the file as it
  // is now, since writing back what FormShow read would undo the other change to
  // TlsFingerprintOnly.
  UpdateConfigFile(form.ConfigPath, [](TIniFile& ini) {
    ini.WriteString("SendMail", "TlsFingerprintOnly", "1");
    ini.WriteString("SendMail", "Host", "theirs");
  });
  form.txtEMailHostV.Text = "mine";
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
  // The caption keeps the single Latin-1 byte F3 of the language file, with no conversion to
  // UTF-8.
  EXPECT_EQ(form.TabConnection.Caption, "Conexi\xf3n");
  EXPECT_EQ(form.lblProxyServer.Caption, "Servidor proxy");
  // A control without an entry in the language file keeps its built-in English caption.
  EXPECT_EQ(form.lblMailHostV.Caption, "SMTP Host");
}

TEST(FormMainCreate, CaptionCarriesTheVersionAndCfgNamesAFileBesideTheProgram) {
  char prog[] = "cfgQorEmail";
  char cfg[] = "/cfg";
  char name[] = "branch";
  char* argv[] = {prog, cfg, name};
  // FormCreate takes the configuration name from the program parameters, so they are set before
  // the window is created. The name branch gets the ending .dat and the program directory.
  SetParams(3, argv);
  TFormMain f(&Application());
  f.FormCreate();
  EXPECT_EQ(f.Caption, "qorEmail Configuration - Ver. 4.00");
  EXPECT_EQ(f.ConfigPath, JoinPath(ProgramDir(), "branch.dat"));
  // Leaves just the program name as parameter, so a later test does not see /cfg.
  SetParams(1, argv);
}

}  // namespace
}  // namespace qor
