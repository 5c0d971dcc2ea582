#pragma once
// The component model: a named object in an ownership tree with published properties that can
// be found and set by name (the translation component walks this tree).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

namespace qor {

enum TPropKind : std::uint8_t { pkText, pkInteger, pkStringList };

struct TPublishedProperty {
  std::string Name;
  TPropKind Kind;
  std::function<std::string()> GetText;             // pkText
  std::function<void(const std::string&)> SetText;  // pkText
  std::function<int()> GetInteger;                  // pkInteger
  std::function<void(int)> SetInteger;              // pkInteger
  std::function<void(const TStringList&)> SetList;  // pkStringList; copies the items
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr, std::string name = {});
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string Name;
  TComponent* Owner() const { return FOwner; }
  // Components owned by this one, in creation order. Owned objects are not deleted by the owner:
  // in C++ each is a member (or otherwise held) of the code that created it.
  const std::vector<TComponent*>& Components() const { return FComponents; }
  TComponent* FindComponent(std::string_view name) const;  // case-insensitive
  virtual bool IsForm() const { return false; }

  const TPublishedProperty* FindProperty(std::string_view name) const;  // case-insensitive
  const std::vector<TPublishedProperty>& Properties() const { return FProps; }

 protected:
  void PublishText(std::string name, std::string* field);
  void PublishText(std::string name, std::function<std::string()> get,
                   std::function<void(const std::string&)> set);
  void PublishInteger(std::string name, int* field);
  void PublishStringList(std::string name, TStringList* field);
  void PublishStringList(std::string name, std::function<void(const TStringList&)> set);

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
  std::vector<TPublishedProperty> FProps;
};

}  // namespace qor
