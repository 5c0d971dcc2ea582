#pragma once
// cfgQorEmail's window as it was designed: the frame (page control, pages, groups, buttons) and
// the places of the first tab's keys, in the order the controls are made, which is each
// container's tab order. Which control shows a key, and its caption, come from the key's row in
// the settings table. A key placed by no item here follows the one above it down its tab, where
// that tab's fiFlow item stands: a new key needs no line here.
#include <cstdint>
#include <vector>

namespace qor {

struct TPlace {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

enum TFormItemKind : std::uint8_t {
  fiPageControl,
  fiTabSheet,  // a page of the page control Parent, holding the keys of Tab
  fiGroupBox,
  fiButton,
  fiKey,   // the controls of the key Name: its label at Label (unless a check box), then Place
  fiFlow,  // the keys of Tab that no fiKey item places, a row each down the page Parent, in the
           // settings table's order
};

struct TFormItem {
  TFormItemKind Kind;
  const char* Name;    // the component's (fiKey: the key's; fiFlow: unused)
  const char* Parent;  // the container's name; nullptr: the window
  TPlace Place{};
  const char* Caption = "";
  TPlace Label{};
  std::uint8_t Tab = 0;  // fiTabSheet, fiFlow: a TSettingShownBy
  // fiTabSheet: OK refuses a bad value among the page's keys before it writes anything. The first
  // page, as designed, takes every value as typed.
  bool ChecksValues = false;
};

// Every item, in creation order.
const std::vector<TFormItem>& FormLayout();

// A flowing row: the label's left edge and width, the control's left edge, the first row's top
// and the distance between rows.
constexpr int kFlowLabelLeft = 14, kFlowLabelWidth = 110, kFlowControlLeft = 130, kFlowTop = 12,
              kFlowRowHeight = 24;

}  // namespace qor
