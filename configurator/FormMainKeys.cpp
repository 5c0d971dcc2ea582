// The window's controls, made from its layout and the settings table, and the copies of the keys'
// values into them and back. Only a tab that checks its values (the second) refuses a bad one
// before OK writes anything, where it would otherwise only show when a mail fails to go; the
// first takes what is typed, as designed, but a password a line of the file cannot hold.
#include <set>
#include <stdexcept>

#include "common/SettingsSchema.h"
#include "configurator/FormMain.h"
#include "platform/Strings.h"
#include "translate/VorIdioma.h"

namespace qor {

namespace {

void Place(TControl& c, TControl* parent, const TPlace& p, std::string caption = {}) {
  c.Parent = parent;
  c.Left = p.Left, c.Top = p.Top, c.Width = p.Width, c.Height = p.Height;
  c.Caption = std::move(caption);
}

// The label's name in the language-file key "FormMain.<label>.Caption".
std::string CaptionComponent(const TSettingEditor& e) {
  const std::string key = e.CaptionKey;
  const std::size_t from = key.find('.') + 1;
  return key.substr(from, key.rfind('.') - from);
}

// The list position of a stored number, or -1 (no selection) when it names no item.
int ChoiceIndex(const TComboBox& list, int stored) {
  return stored >= 0 && static_cast<std::size_t>(stored) < list.Items.Count() ? stored : -1;
}

bool IsNumber(const TSettingKey& key) {
  return std::holds_alternative<int MailSettings::*>(key.Field);
}

void SetSettingText(MailSettings& s, const TSettingKey& key, const std::string& value) {
  if (auto text = std::get_if<std::string MailSettings::*>(&key.Field))
    s.*(*text) = value;
  else if (auto number = std::get_if<int MailSettings::*>(&key.Field))
    s.*(*number) = StrToIntDef(value, 0);
  else
    s.*std::get<bool MailSettings::*>(key.Field) = value != "0";
}

}  // namespace

std::vector<std::unique_ptr<TControl>> TFormMain::CreateControls() {
  std::vector<std::unique_ptr<TControl>> out;
  bool checks[sbConnectionTab + 1] = {};  // by TSettingShownBy
  for (const TFormItem& item : FormLayout()) {
    TControl* const parent =
        item.Parent ? &dynamic_cast<TControl&>(*FindComponent(item.Parent)) : this;
    switch (item.Kind) {
      case fiPageControl: out.push_back(std::make_unique<TPageControl>(this, item.Name)); break;
      case fiTabSheet:
        out.push_back(
            std::make_unique<TTabSheet>(this, item.Name, dynamic_cast<TPageControl&>(*parent)));
        out.back()->Caption = item.Caption;
        checks[item.Tab] = item.ChecksValues;
        continue;  // sized by its page control
      case fiGroupBox: out.push_back(std::make_unique<TGroupBox>(this, item.Name)); break;
      case fiButton: out.push_back(std::make_unique<TButton>(this, item.Name)); break;
      case fiKey: {
        const TSettingKey& key = *FindSettingKey(item.Name);
        CreateKeyControls(out, key, parent, item.Label, item.Place, checks[key.ShownBy]);
        continue;
      }
      case fiFlow: CreateFlowingKeys(out, parent, item.Tab, checks[item.Tab]); continue;
    }
    Place(*out.back(), parent, item.Place, item.Caption);
  }
  for (const TSettingKey& key : SettingsSchema())
    if (key.ShownBy != sbTerminal && !FindComponent(key.Editor.Name))
      throw std::logic_error(std::string("no place on the window for the key ") + key.Name);
  return out;
}

void TFormMain::CreateFlowingKeys(std::vector<std::unique_ptr<TControl>>& out, TControl* tab,
                                  std::uint8_t shownBy, bool checked) {
  std::set<std::string, std::less<>> placed;
  for (const TFormItem& item : FormLayout())
    if (item.Kind == fiKey) placed.insert(item.Name);
  int top = kFlowTop;
  for (const TSettingKey& key : SettingsSchema()) {
    if (key.ShownBy != shownBy || placed.contains(key.Name)) continue;
    const TSettingEditor& e = key.Editor;
    const int width = e.Width ? e.Width : e.Kind == ctNumber ? 100 : e.Kind == ctList ? 180 : 233;
    if (e.Kind == ctCheckBox)
      CreateKeyControls(out, key, tab, {},
                        {kFlowLabelLeft, top + 2, kFlowControlLeft - kFlowLabelLeft + width, 17},
                        checked);
    else
      CreateKeyControls(out, key, tab, {kFlowLabelLeft, top + 3, kFlowLabelWidth, 13},
                        {kFlowControlLeft, top, width, 21}, checked);
    top += kFlowRowHeight;
  }
}

void TFormMain::CreateKeyControls(std::vector<std::unique_ptr<TControl>>& out,
                                  const TSettingKey& key, TControl* parent, const TPlace& label,
                                  const TPlace& place, bool checked) {
  const TSettingEditor& e = key.Editor;
  if (e.Kind == ctCheckBox) {
    out.push_back(std::make_unique<TCheckBox>(this, e.Name));
    Place(*out.back(), parent, place, e.Caption);
  } else {
    out.push_back(std::make_unique<TLabel>(this, CaptionComponent(e)));
    Place(*out.back(), parent, label, e.Caption);
    if (e.Kind == ctList) {
      auto list = std::make_unique<TComboBox>(this, e.Name);
      for (const char* item : key.Choices) list->Items.Add(item);
      out.push_back(std::move(list));
    } else {
      auto edit = std::make_unique<TEdit>(this, e.Name);
      if (e.Kind == ctPassword) edit->PasswordChar = '*';
      out.push_back(std::move(edit));
    }
    Place(*out.back(), parent, place);
  }
  FKeys.push_back({&key, out.back().get(), checked});
}

TControl& TFormMain::KeyControl(const std::string& name) const {
  for (const TKeyControl& k : FKeys)
    if (SameText(k.Key->Name, name)) return *k.Control;
  throw std::out_of_range("the window shows no key " + name);
}

void TFormMain::ShowValues(const MailSettings& s) {
  for (const TKeyControl& k : FKeys) {
    const std::string text = SettingText(s, *k.Key);
    if (auto* edit = dynamic_cast<TEdit*>(k.Control))
      edit->Text = text;
    else if (auto* box = dynamic_cast<TCheckBox*>(k.Control))
      box->Checked = text != "0";
    else if (auto* list = dynamic_cast<TComboBox*>(k.Control))
      list->ItemIndex =
          IsNumber(*k.Key) ? ChoiceIndex(*list, StrToIntDef(text, -1)) : list->Items.IndexOf(text);
  }
}

std::optional<std::string> TFormMain::ReadValues(MailSettings& s) const {
  for (const TKeyControl& k : FKeys) {
    const TSettingKey& key = *k.Key;
    std::string value;
    if (auto* edit = dynamic_cast<const TEdit*>(k.Control))
      value = edit->Text;
    else if (auto* box = dynamic_cast<const TCheckBox*>(k.Control))
      value = box->Checked ? "1" : "0";
    else if (auto* list = dynamic_cast<const TComboBox*>(k.Control))
      // The first tab writes -1 (or an empty name) for no selection, as designed; a tab that
      // checks its values takes the default instead.
      value = list->ItemIndex < 0 && k.Checked ? key.Default
              : IsNumber(key)                  ? IntToStr(list->ItemIndex)
                                               : list->Text();
    if (key.Scrambled) {
      // Stored exactly or not at all: a line of the file cannot hold a control character.
      if (auto bad = CheckPassword(value)) return std::string(key.Name) + ": " + *bad;
    } else if (k.Checked) {
      // Blanks around a number, port or fingerprint mean nothing; free text is taken as typed.
      if (key.Check != scText) value = Trim(value);
      if (auto bad = CheckSettingValue(key, value, ProgramDir)) return bad;
    }
    SetSettingText(s, key, value);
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
