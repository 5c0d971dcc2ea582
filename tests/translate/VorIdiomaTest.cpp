/*
 * Checks how TVorIdioma applies a language file to a small form and looks up messages. Most tests
 * write a temporary file, point LanguageFile and ObjStart at it and at a start component, call
 * Translate and compare the form with the expected state. Forms reached from the application are
 * owned by it, so that their names can be found; a form that is itself the start needs no owner.
 * The last test uses the shipped files instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "translate/VorIdioma.h"

using namespace qor;

namespace {

// A language file in the temporary directory, removed with the object.
struct LangFile {
  // The process id keeps test processes running side by side apart, and the counter keeps files
  // within one process apart, as in lng_1234_0.lng and lng_1234_1.lng.
  std::string path;
  explicit LangFile(const std::string& text) {
    path = (std::filesystem::temp_directory_path() /
            ("lng_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".lng"))
               .string();
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // Translate reads it. Binary mode keeps line ends and bytes such as \xed as written.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~LangFile() { std::filesystem::remove(path); }
  static inline int counter = 0;
};

// The send window's translatable shape: a form with a group box and a memo.
struct SendForm : TForm {
  // Unchanged() repeats these three values, so a change here must be made there too.
  explicit SendForm(TComponent* owner) : TForm(owner, "frmSendEMail") {
    Caption = "Send Email";
    grpDebug.Caption = "Process log";
    grpDebug.Width = 301;
  }
  // The name given here, not the C++ member name, is what a key's path is matched against.
  TGroupBox grpDebug{this, "grpDebug"};
  TMemo DisplayMemo{this, "DisplayMemo"};
};

// The form's translatable state, compared as a whole so a key that lands on the wrong property
// shows up as well.
struct FormState {
  std::string Caption;
  std::string Group;
  int Width;
  std::vector<std::string> Lines;
  bool operator==(const FormState&) const = default;
};

// The state of a SendForm no key has touched; the memo starts without lines.
FormState Unchanged() {
  return {"Send Email", "Process log", 301, {}};
}
// This and the next three helpers change one field of the untouched state, so comparing with the
// result also proves that the other fields kept their values.
FormState WithCaption(std::string v) {
  auto s = Unchanged();
  s.Caption = std::move(v);
  return s;
}
FormState WithGroup(std::string v) {
  auto s = Unchanged();
  s.Group = std::move(v);
  return s;
}
FormState WithWidth(int v) {
  auto s = Unchanged();
  s.Width = v;
  return s;
}
FormState WithLines(std::vector<std::string> v) {
  auto s = Unchanged();
  s.Lines = std::move(v);
  return s;
}

FormState StateOf(const SendForm& f) {
  return {f.Caption, f.grpDebug.Caption, f.grpDebug.Width, f.DisplayMemo.Lines.Lines};
}

// googletest finds this by its name and parameter types and uses it to show both states when a
// comparison fails.
void PrintTo(const FormState& s, std::ostream* os) {
  *os << "{" << s.Caption << "|" << s.Group << "|" << s.Width << "|";
  for (auto& l : s.Lines) *os << "[" << l << "]";
  *os << "}";
}

// Selects ObjStart: from the application a path must name the form in full, while from the form
// the first name is checked against that form.
enum TStart : std::uint8_t { startApplication, startForm };

struct KeyCase {
  const char* name;
  TStart start;
  // Written into the file as it stands, blanks included, so a case can test how the key is
  // trimmed.
  const char* line;  // one line of [Translations]
  FormState want;
};

// A case that expects Unchanged() covers a key that must be skipped without disturbing anything.
// The last case leaves the separator unset, so "a, b ,c" stays a single item with its inner
// blanks. \xed is the single Latin-1 byte for the accented i.
const KeyCase kKeyCases[] = {
    {"GroupCaptionFromApplication", startApplication, "frmSendEMail.grpDebug.Caption=Registro",
     WithGroup("Registro")},
    {"KeyInCapitals", startApplication, "FRMSENDEMAIL.GRPDEBUG.CAPTION=Registro",
     WithGroup("Registro")},
    {"BlanksAroundThePath", startApplication, "  frmSendEMail.Caption  =Env\xedo",
     WithCaption("Env\xedo")},
    {"FormCaptionFromApplication", startApplication, "frmSendEMail.Caption=Env\xedo",
     WithCaption("Env\xedo")},
    // Only a form as the start accepts a leading part of its name.
    {"LeadingPartBelowApplication", startApplication, "frmSend.Caption=X", Unchanged()},
    {"FormByLeadingPart", startForm, "frmSend.Caption=Hola", WithCaption("Hola")},
    {"OtherForm", startForm, "frmOther.Caption=Hola", Unchanged()},
    {"EmptyFirstNameMatchesAnyForm", startForm, ".grpDebug.Caption=R", WithGroup("R")},
    {"FormPathWithoutProperty", startForm, "frmSendEMail=X", Unchanged()},
    {"GroupFromForm", startForm, "frmsendemail.grpDebug.Caption=R", WithGroup("R")},
    {"EmptyValue", startApplication, "frmSendEMail.grpDebug.Caption=", Unchanged()},
    {"MissingComponent", startApplication, "frmSendEMail.nothing.Caption=X", Unchanged()},
    {"MissingComponentMidPath", startApplication, "frmSendEMail.nothing.grpDebug.Caption=X",
     Unchanged()},
    {"UnpublishedProperty", startApplication, "frmSendEMail.grpDebug.Colour=X", Unchanged()},
    {"IntegerProperty", startApplication, "frmSendEMail.grpDebug.Width=-120", WithWidth(-120)},
    {"IntegerPropertyNotANumber", startApplication, "frmSendEMail.grpDebug.Width=12px",
     Unchanged()},
    {"StringListWithoutSeparator", startApplication, "frmSendEMail.DisplayMemo.Lines=a, b ,c",
     WithLines({"a, b ,c"})},
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class TranslateKey : public testing::TestWithParam<KeyCase> {};

TEST_P(TranslateKey, AppliesOrSkips) {
  const KeyCase& c = GetParam();
  SendForm form(&Application());
  // The comment line before and the section after check that only keys inside [Translations]
  // count, here with CRLF line ends.
  LangFile file(std::string("; test\r\n[Translations]\r\n") + c.line + "\r\n[Messages]\r\n");
  TVorIdioma lang;
  lang.LanguageFile = file.path;
  lang.ObjStart = c.start == startForm ? static_cast<TComponent*>(&form) : &Application();
  lang.Translate();
  EXPECT_EQ(StateOf(form), c.want);
}

// googletest accepts only letters, digits and underscores in these names, and each must be unique,
// so the name field has to keep to that.
INSTANTIATE_TEST_SUITE_P(Keys, TranslateKey, testing::ValuesIn(kKeyCases),
                         [](const auto& c) { return std::string(c.param.name); });

// ApplyKey returns on an empty value before it reaches the handler. The handler would set a text
// of its own, so a wrong call would show in the caption as well as in the count.
TEST(VorIdioma, EmptyValueIsNotOfferedToOnTranslate) {
  SendForm form(nullptr);
  LangFile file("[Translations]\nfrmSendEMail.Caption=\n");
  TVorIdioma lang;
  lang.LanguageFile = file.path;
  lang.ObjStart = &form;
  int calls = 0;
  lang.OnTranslate = [&](TComponent*, TComponent*, const std::string&, const std::string&,
                         std::string& v) { ++calls, v = "From handler"; };
  lang.Translate();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(form.Caption, "Send Email");
}

// Three keys cover a text, an integer and a property that does not exist. The handler hears of all
// three in file order, but the last has nothing to be stored in.
TEST(VorIdioma, EventsInOrderAndOnTranslateMayChangeTheValue) {
  SendForm form(&Application());
  LangFile file(
      "[Translations]\nfrmSendEMail.grpDebug.Caption=Registro\nfrmSendEMail.grpDebug.Width=50\n"
      "frmSendEMail.grpDebug.Colour=Red\n");
  TVorIdioma lang;
  lang.LanguageFile = file.path;
  lang.ObjStart = &Application();
  std::vector<std::string> seen;
  lang.OnBeforeTranslation = [&](TComponent* s) { seen.push_back(s == &lang ? "before" : "?"); };
  lang.OnAfterTranslation = [&](TComponent* s) { seen.push_back(s == &lang ? "after" : "?"); };
  lang.OnTranslate = [&](TComponent* s, TComponent* c, const std::string& prop,
                         const std::string& old, std::string& value) {
    EXPECT_EQ(s, &lang);
    EXPECT_EQ(c, &form.grpDebug);
    seen.push_back(prop + ":" + old + "->" + value);
    // Only the caption is replaced; "50" passes through and is then converted to the integer. The
    // literal is split after \xe1 because the following "c" is also a hex digit and would be taken
    // into the escape.
    if (prop == "Caption")
      value =
          "Bit\xe1"
          "cora";
  };
  lang.Translate();
  // An integer or a missing property has no old text.
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "Caption:Process log->Registro", "Width:->50",
                                            "Colour:->Red", "after"}));
  EXPECT_EQ(form.grpDebug.Caption,
            "Bit\xe1"
            "cora");
  EXPECT_EQ(form.grpDebug.Width, 50);
}

// A blank separator becomes a comma, while one with visible characters keeps its surrounding
// blanks.
TEST(VorIdioma, SeparatorSetter) {
  struct Case {
    const char* set;
    const char* stored;
  } cases[] = {{"", ","}, {"  \t", ","}, {";", ";"}, {" | ", " | "}};
  TVorIdioma lang;
  // Until the setter runs the separator is empty, which means that list values are not split at
  // all.
  EXPECT_EQ(lang.Separator(), "");
  for (const auto& c : cases) {
    lang.SetSeparator(c.set);
    EXPECT_EQ(lang.Separator(), c.stored) << "'" << c.set << "'";
  }
  // The published property goes through the setter too.
  lang.FindProperty("Separator")->SetText(" ");
  EXPECT_EQ(lang.Separator(), ",");
}

// Pieces are trimmed after the split. "a,,b," gives "a", "" and "b": the empty piece between two
// separators counts, the empty rest after the last one does not.
TEST(VorIdioma, StringListValueSplitting) {
  struct Case {
    const char* separator;
    const char* value;
    std::vector<std::string> items;
  } cases[] = {
      {" ", "a, b ,c", {"a", "b", "c"}},  // blank stores ","
      {",", "a,,b,", {"a", "", "b"}},     // empty pieces stay; an empty rest does not
      {",", ",a", {"", "a"}},
      {";", "a, b;c", {"a, b", "c"}},
      {"||", "one || two||three", {"one", "two", "three"}},
  };
  for (const auto& c : cases) {
    // A new form for each case, so its lines cannot come from the case before.
    SendForm form(nullptr);
    LangFile file(std::string("[Translations]\nfrmSendEMail.DisplayMemo.Lines=") + c.value + "\n");
    TVorIdioma lang;
    lang.LanguageFile = file.path;
    lang.ObjStart = &form;
    // Must come before Translate, which splits with the separator held at that moment.
    lang.SetSeparator(c.separator);
    lang.Translate();
    EXPECT_EQ(form.DisplayMemo.Lines.Lines, c.items) << c.separator << " " << c.value;
  }
}

// The file has three keys but only the group caption is also listed, so the form's caption and the
// width of 301 must survive.
TEST(VorIdioma, PropertiesRestrictTheKeys) {
  SendForm form(&Application());
  LangFile file(
      "[Translations]\nfrmSendEMail.Caption=Env\xedo\nfrmSendEMail.grpDebug.Caption=Registro\n"
      "frmSendEMail.grpDebug.Width=50\n");
  TVorIdioma lang;
  lang.LanguageFile = file.path;
  lang.ObjStart = &Application();
  // Keys match in any case; a listed key missing from the file and a blank entry do nothing.
  TStringList keys{"FRMSENDEMAIL.GRPDEBUG.CAPTION", "  ", "frmSendEMail.DisplayMemo.Lines"};
  lang.Properties = keys;
  keys.Clear();  // the component holds its own copy
  lang.Translate();
  EXPECT_EQ(StateOf(form), WithGroup("Registro"));
}

// A missing file yields no keys, and without a start each key is dropped. Both events still fire,
// which makes 2 per case.
TEST(VorIdioma, MissingFileOrNoStartTranslatesNothing) {
  SendForm form(&Application());
  LangFile file("[Translations]\nfrmSendEMail.Caption=X\n");
  struct Case {
    std::string path;
    TComponent* start;
  } cases[] = {{file.path + ".missing", &Application()}, {file.path, nullptr}};
  for (const auto& c : cases) {
    TVorIdioma lang;
    lang.LanguageFile = c.path;
    lang.ObjStart = c.start;
    int events = 0;
    lang.OnBeforeTranslation = lang.OnAfterTranslation = [&](TComponent*) { ++events; };
    lang.Translate();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(StateOf(form), Unchanged());
  }
}

// The lookup ignores case, and a text with no entry or no file comes back as it was given.
TEST(VorIdioma, TranslateMessage) {
  LangFile file("[Messages]\nError sending Email=Error al enviar el correo\nTo=Para\nFrom=\n");
  struct Case {
    std::string file, text, want;
  } cases[] = {
      {file.path, "Error sending Email", "Error al enviar el correo"},
      {file.path, "error SENDING email", "Error al enviar el correo"},
      {file.path, "To", "Para"},
      {file.path, "Error on Send Email", "Error on Send Email"},  // no such key
      {file.path + ".missing", "To", "To"},
  };
  TVorIdioma lang;
  for (const auto& c : cases) {
    // The file is opened anew at each call, so a changed name takes effect at once.
    lang.LanguageFile = c.file;
    EXPECT_EQ(lang.TranslateMessage(c.text), c.want) << c.text;
  }
}

// The shipped files: Spanish reaches the send window's captions and messages, English keeps the
// built-in texts.
TEST(VorIdioma, ShippedLanguageFiles) {
  // English has to run first: it is compared with the built-in texts, which Spanish then
  // overwrites on this same form.
  SendForm form(&Application());
  TVorIdioma lang;
  lang.ObjStart = &Application();
  lang.LanguageFile = std::string(QOR_BIN_DIR) + "/english.lng";
  lang.Translate();
  EXPECT_EQ(StateOf(form), Unchanged());
  for (const char* m :
       {"Error sending Email", "Error on Send Email", "From", "To", "Subject", "Message"})
    EXPECT_EQ(lang.TranslateMessage(m), m);

  lang.LanguageFile = std::string(QOR_BIN_DIR) + "/spanish.lng";
  lang.Translate();
  // The extra parentheses keep the commas inside the braces from being read as separators between
  // macro arguments.
  EXPECT_EQ(StateOf(form), (FormState{"Env\xedo de correo", "Registro del proceso", 301, {}}));
  const std::pair<const char*, const char*> messages[] = {
      {"Error sending Email", "Error al enviar el correo"},
      {"Error on Send Email", "Error en el env\xedo del correo"},
      {"From", "De"},
      {"To", "Para"},
      {"Subject", "Asunto"},
      {"Message", "Mensaje"}};
  for (const auto& [en, es] : messages) EXPECT_EQ(lang.TranslateMessage(en), es);
}

}  // namespace
