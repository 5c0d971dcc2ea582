/*
 * Builds the ownership tree and the table of named accessors on each component. Construction links
 * a component into its owner's list and destruction unlinks both directions, so owner and owned
 * may die in either order. Published properties are closures, so a reader or setter needs only the
 * property's name and kind.
 */
#include "platform/Component.h"

#include <algorithm>

#include "platform/Strings.h"

namespace qor {

TComponent::TComponent(TComponent* owner, std::string name) : Name(std::move(name)), FOwner(owner) {
  if (FOwner) FOwner->FComponents.push_back(this);
  PublishText("Name", &Name);
}

TComponent::~TComponent() {
  // Owned components may outlive this one; with FOwner cleared, their own destructors won't reach
  // into a destroyed list.
  for (TComponent* c : FComponents) c->FOwner = nullptr;
  if (FOwner) {
    auto& v = FOwner->FComponents;
    // Erasing this way keeps the remaining siblings in creation order, which searches over
    // Components() rely on.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  for (TComponent* c : FComponents)
    if (SameText(c->Name, name)) return c;
  return nullptr;
}

const TPublishedProperty* TComponent::FindProperty(std::string_view name) const {
  for (auto& p : FProps)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

void TComponent::PublishText(std::string name, std::string* field) {
  // Both closures keep the field's address, so the field must live as long as the component.
  PublishText(
      std::move(name), [field] { return *field; }, [field](const std::string& v) { *field = v; });
}

void TComponent::PublishText(std::string name, std::function<std::string()> get,
                             std::function<void(const std::string&)> set) {
  // Only the accessors that match the kind are filled; the others stay empty and calling one would
  // throw, so check Kind first.
  TPublishedProperty p{std::move(name), pkText, std::move(get), std::move(set), {}, {}, {}};
  FProps.push_back(std::move(p));
}

void TComponent::PublishInteger(std::string name, int* field) {
  TPublishedProperty p{std::move(name),
                       pkInteger,
                       {},
                       {},
                       [field] { return *field; },
                       [field](int v) { *field = v; },
                       {}};
  FProps.push_back(std::move(p));
}

void TComponent::PublishStringList(std::string name, TStringList* field) {
  PublishStringList(std::move(name), [field](const TStringList& v) { *field = v; });
}

void TComponent::PublishStringList(std::string name, std::function<void(const TStringList&)> set) {
  TPublishedProperty p{std::move(name), pkStringList, {}, {}, {}, {}, std::move(set)};
  FProps.push_back(std::move(p));
}

}  // namespace qor
