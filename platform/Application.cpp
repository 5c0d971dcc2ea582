/*
 * Creates the one application object on first use and serves it as main event loop.
 */
#include "platform/Application.h"

namespace qor {

TApplication::TApplication() : TComponent(nullptr, "Application") {}

TApplication& TApplication::Instance() {
  static TApplication app;
  return app;
}

TEventLoop& TEventLoop::Main() {
  return TApplication::Instance();
}

}  // namespace qor
