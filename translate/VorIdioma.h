#pragma once
// TVorIdioma: translates the published properties of a component tree and single messages from
// a language file (an INI file with the sections [Translations] and [Messages]).
//
// [Translations]: each key is a name path "component.component....property" whose first name is
// owned by ObjStart, or, when ObjStart is a form, is a leading part (any case) of that form's own
// name; the value is the property's new value. [Messages]: each key is one of the program's own
// English texts, the value its translation.
//
// Keys that name no component, a property the component does not publish, or carry an empty
// value are skipped silently. An integer property whose value is not a decimal integer is left
// unchanged (no message: the component has no log of its own). A missing file translates nothing.
#include <functional>
#include <string>

#include "platform/Component.h"
#include "platform/StringList.h"

namespace qor {

using TNotifyEvent = std::function<void(TComponent* sender)>;
// Raised for every property about to be set. oldValue is the property's current text when it is
// a text property, else empty; the handler may change newValue.
using TIdiomaNotifyEvent =
    std::function<void(TComponent* sender, TComponent* component, const std::string& propertyName,
                       const std::string& oldValue, std::string& newValue)>;

class TVorIdioma : public TComponent {
 public:
  explicit TVorIdioma(TComponent* owner = nullptr, std::string name = {});

  // Path of the language file; read anew by every Translate and TranslateMessage.
  std::string LanguageFile;
  // The [Translations] keys to apply; when empty, every key of the section, in file order.
  // Assigning copies the list. (Hides TComponent::Properties(); reach that through the base.)
  TStringList Properties;
  // Separator between the items of a value for a string-list property. Setting a text that is
  // blank after trimming stores ","; a new component holds "" (the whole value is one item).
  const std::string& Separator() const { return FSeparator; }
  void SetSeparator(const std::string& value);
  // Where name paths start: a form, or the application object (whose components are the forms).
  // Not owned. Translate does nothing to properties while it is null.
  TComponent* ObjStart = nullptr;

  TNotifyEvent OnBeforeTranslation;
  TNotifyEvent OnAfterTranslation;
  TIdiomaNotifyEvent OnTranslate;

  // Raises OnBeforeTranslation, applies the [Translations] keys (all, or those in Properties),
  // then raises OnAfterTranslation.
  void Translate();
  // The [Messages] value of the key text, or text itself when the key (or the file) is missing.
  std::string TranslateMessage(const std::string& text) const;

 private:
  // Sets the property that the name path key names, starting from ObjStart, to value.
  void ApplyKey(const std::string& key, std::string value);
  // Items of value cut at Separator, each trimmed.
  TStringList SplitValue(const std::string& value) const;

  std::string FSeparator;
};

}  // namespace qor
