#include "platform/SecretMemory.h"

#include <sys/prctl.h>

#include <cstring>

namespace qor {

void KeepSecretsOutOfCoreDumps() {
  // A core file lands where anyone who may read the directory can read it, and a debugger of
  // the same user could read the memory as well.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void WipeSecret(void* data, std::size_t size) {
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

void WipeSecret(std::string& secret) {
  // The whole buffer: bytes past the end may still hold a longer text it held before.
  secret.resize(secret.capacity());
  WipeSecret(secret.data(), secret.size());
  secret.clear();
}

}  // namespace qor
