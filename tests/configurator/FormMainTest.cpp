// The editor window through its components, headless: what FormShow puts in the controls and
// what OK writes, for the stored values that need care.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "configurator/FormMain.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

class FormMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qor_cfg_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    form.ProgramDir = dir.string();
    form.ConfigPath = (dir / "qorEmail.dat").string();
  }
  void TearDown() override {
    fs::remove_all(dir);
    Application().Reset();
  }
  void File(const std::string& name, const std::string& text, fs::perms perms = fs::perms(0644)) {
    std::ofstream(dir / name, std::ios::binary) << text;
    fs::permissions(dir / name, perms);
  }
  std::string Stored(const std::string& key) {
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
  fs::create_directory(dir / "dir.lng");
  form.FormShow();
  EXPECT_EQ(form.cmbIdioma.Items, (TStringList{"English.lng", "GERMAN.LNG", "spanish.lng"}));
}

struct StoredCase {
  const char* name;
  const char* file;  // content of qorEmail.dat, nullptr for none
  int auth, sslType;
  const char* language;  // selected item, "" for none
  // What OK writes back.
  const char* authOut;
  const char* sslOut;
  const char* languageOut;
};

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

void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << c.name;
}

class StoredValues : public FormMainTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, ShowAndConfirm) {
  const StoredCase& c = GetParam();
  File("English.lng", "");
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

INSTANTIATE_TEST_SUITE_P(Editor, StoredValues, ::testing::ValuesIn(kStored),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormMainTest, WithoutLanguageFilesTheListIsEmptyAndOkWritesAnEmptyLanguage) {
  File("qorEmail.dat", "[SendMail]\r\nLanguage=spanish.lng\r\n");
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

TEST(FormMainCreate, CaptionCarriesTheVersionAndCfgNamesAFileBesideTheProgram) {
  char prog[] = "cfgQorEmail";
  char cfg[] = "/cfg";
  char name[] = "branch";
  char* argv[] = {prog, cfg, name};
  SetParams(3, argv);
  TFormMain f(&Application());
  f.FormCreate();
  EXPECT_EQ(f.Caption, "qorEmail Configuration - Ver. 4.00");
  EXPECT_EQ(f.ConfigPath, JoinPath(ProgramDir(), "branch.dat"));
  SetParams(1, argv);
}

}  // namespace
}  // namespace qor
