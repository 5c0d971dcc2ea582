/*
 * Translates a tree of components from an INI-style language file. Translate collects the keys and
 * hands each with its value to ApplyKey, which walks the dotted path down from ObjStart and sets
 * the published property at its end. TranslateMessage is independent of that and only looks up a
 * text. Both open the file named by LanguageFile at each call.
 */
#include "translate/VorIdioma.h"

#include "platform/IniFile.h"
#include "platform/Strings.h"

namespace qor {

namespace {

constexpr const char* kTranslationsSection = "Translations";
constexpr const char* kMessagesSection = "Messages";

// Splits "first.rest" at the first "."; with no "." the whole text is the first name.
void SplitFirstName(const std::string& path, std::string& first, std::string& rest) {
  const auto dot = path.find('.');
  first = path.substr(0, dot);
  rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

}  // namespace

TVorIdioma::TVorIdioma(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {
  PublishText("LanguageFile", &LanguageFile);
  PublishStringList("Properties", &Properties);
  PublishText(
      "Separator", [this] { return FSeparator; },
      [this](const std::string& v) { SetSeparator(v); });
}

// Only a blank value is replaced; " | " is stored with its blanks, and they must then match in the
// value.
void TVorIdioma::SetSeparator(const std::string& value) {
  FSeparator = Trim(value).empty() ? std::string(",") : value;
}

void TVorIdioma::Translate() {
  if (OnBeforeTranslation) OnBeforeTranslation(this);
  // Opened after OnBeforeTranslation, so that handler can still choose the file.
  const TIniFile ini(LanguageFile);
  if (Properties.Empty()) {
    for (const std::string& key : ini.ReadSection(kTranslationsSection))
      if (!Trim(key).empty()) ApplyKey(key, ini.ReadString(kTranslationsSection, key, ""));
  } else {
    for (const std::string& key : Properties)
      if (!Trim(key).empty()) ApplyKey(key, ini.ReadString(kTranslationsSection, key, ""));
  }
  if (OnAfterTranslation) OnAfterTranslation(this);
}

// The text is both key and default, so an unknown message comes back unchanged.
std::string TVorIdioma::TranslateMessage(const std::string& text) const {
  return TIniFile(LanguageFile).ReadString(kMessagesSection, text, text);
}

void TVorIdioma::ApplyKey(const std::string& key, std::string value) {
  if (!ObjStart) return;
  std::string path = Trim(key);
  TComponent* c = ObjStart;
  std::string first, rest;
  if (c->IsForm()) {
    // With a form as the start the first name names that form itself, and a leading part of
    // its name is enough.
    SplitFirstName(path, first, rest);
    if (!StartsText(Trim(first), c->Name)) return;
    path = Trim(rest);
  }
  if (path.empty()) return;
  // From the application, "frmSendEMail.grpDebug.Caption" steps to the form, then to the group
  // box, and leaves "Caption" as the property.
  while (path.find('.') != std::string::npos) {
    SplitFirstName(path, first, rest);
    // Once a name is not found c stays null, and the check after the loop drops the key.
    if (c) c = c->FindComponent(first);
    path = rest;
  }
  if (!c || value.empty()) return;
  const std::string prop = Trim(path);
  const TPublishedProperty* p = c->FindProperty(prop);
  if (OnTranslate) {
    const std::string old = p && p->Kind == pkText ? p->GetText() : std::string();
    OnTranslate(this, c, prop, old, value);
  }
  // Tested only after OnTranslate, so the handler also hears of properties that do not exist.
  if (!p) return;
  switch (p->Kind) {
    case pkText: p->SetText(value); break;
    case pkInteger: {
      // Not a decimal integer: the property keeps its value rather than taking a made-up one.
      int n;
      if (TryStrToInt(value, n)) p->SetInteger(n);
      break;
    }
    case pkStringList: p->SetList(SplitValue(value)); break;
  }
}

TStringList TVorIdioma::SplitValue(const std::string& value) const {
  TStringList items;
  std::size_t from = 0;
  // An empty separator would match at every position without moving on, and the loop would never
  // end.
  if (!FSeparator.empty()) {
    for (auto at = value.find(FSeparator); at != std::string::npos;
         at = value.find(FSeparator, from)) {
      items.Add(Trim(std::string_view(value).substr(from, at - from)));
      from = at + FSeparator.size();
    }
  }
  std::string rest = Trim(std::string_view(value).substr(from));
  if (!rest.empty()) items.Add(std::move(rest));
  return items;
}

}  // namespace qor
