#include "platform/SslModule.h"

#include <dlfcn.h>

#include "platform/Files.h"
#include "platform/InstallLayout.h"

namespace qor {

namespace {

// Opens a module from the module directory (the program directory of a portable copy), and from
// there only: a bare name would be looked up along the library path, which a caller's environment
// chooses. Returns its entry point.
template <typename T>
T* OpenModule(const char* file, const char* entry) {
  void* h = ::dlopen(JoinPath(Layout().ModuleDir, file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    throw ESslError(std::string("cannot load ") + file + ": " + (why ? why : "not found"));
  }
  auto make = reinterpret_cast<T* (*)()>(::dlsym(h, entry));
  T* module = make ? make() : nullptr;
  if (!module) throw ESslError(std::string(file) + " is not a module of this program");
  return module;
}

}  // namespace

ICryptoModule& CryptoModule() {
  static ICryptoModule* module = nullptr;
  if (!module) module = OpenModule<ICryptoModule>("libqorcrypto.so", "qor_crypto_module");
  return *module;
}

ISslModule& SslModule() {
  static ISslModule* module = nullptr;
  if (!module) module = OpenModule<ISslModule>("libqorssl.so", "qor_ssl_module");
  return *module;
}

}  // namespace qor
