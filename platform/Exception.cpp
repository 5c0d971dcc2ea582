/*
 * Picks the name to log for an exception: its own ClassName() first, otherwise a fixed one.
 */
#include "platform/Exception.h"

namespace qor {

const char* ExceptionClassName(const std::exception& e) noexcept {
  if (auto* q = dynamic_cast<const Exception*>(&e)) return q->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  return "Exception";
}

}  // namespace qor
