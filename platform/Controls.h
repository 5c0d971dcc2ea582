#pragma once
// The few controls the programs' windows are made of, as components with published properties.
// They hold their state in memory; a window toolkit shows them only when a display is there.
#include <string>

#include "platform/Component.h"
#include "platform/StringList.h"

namespace qor {

class TControl : public TComponent {
 public:
  TControl(TComponent* owner, std::string name);
  std::string Caption;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Hint;
};

class TForm : public TControl {
 public:
  TForm(TComponent* owner, std::string name);
  bool IsForm() const override { return true; }
  bool Visible = false;
  // Closing the main form ends the application.
  virtual void Close();
  bool Closed() const { return FClosed; }

 private:
  bool FClosed = false;
};

class TGroupBox : public TControl {
 public:
  using TControl::TControl;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
};

class TMemo : public TControl {
 public:
  TMemo(TComponent* owner, std::string name);
  TStringList Lines;
  bool ReadOnly = false;
};

}  // namespace qor
