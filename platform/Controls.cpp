#include "platform/Controls.h"

#include "platform/Application.h"

namespace qor {

TControl::TControl(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {
  PublishText("Caption", &Caption);
  PublishText("Hint", &Hint);
  PublishInteger("Left", &Left);
  PublishInteger("Top", &Top);
  PublishInteger("Width", &Width);
  PublishInteger("Height", &Height);
}

TForm::TForm(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {}

void TForm::Close() {
  FClosed = true;
  Visible = false;
  Application().Terminate();
}

TMemo::TMemo(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {
  PublishStringList("Lines", &Lines);
}

}  // namespace qor
