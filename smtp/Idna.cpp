/*
 * Converts the domain of a mail address to ASCII with libidn2, which is loaded at run time instead
 * of being linked. The address is cut at its last "@"; a domain without high bytes returns before
 * the library is looked up, and on failure the address comes back unchanged with the reason in
 * error, if given.
 */
#include "smtp/Idna.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/Strings.h"

namespace qor {

namespace {

using TToAscii = int (*)(const char* input, char** output, int flags);
using TStrError = const char* (*)(int rc);
using TFree = void (*)(void* ptr);

struct TIdn2 {
  TToAscii ToAscii = nullptr;
  TStrError StrError = nullptr;
  TFree Free = nullptr;
};

// The static runs the lookup once, so a failed load is kept too; the handle stays open because the
// pointers lead into the library.
const TIdn2& Idn2() {
  static const TIdn2 kApi = [] {
    TIdn2 a;
    void* h = ::dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) return a;
    a.ToAscii = reinterpret_cast<TToAscii>(::dlsym(h, "idn2_to_ascii_8z"));
    a.StrError = reinterpret_cast<TStrError>(::dlsym(h, "idn2_strerror"));
    a.Free = reinterpret_cast<TFree>(::dlsym(h, "idn2_free"));
    return a;
  }();
  return kApi;
}

// libidn2's flags: nontransitional processing of IDNA 2008 with the UTS #46 mapping.
constexpr int kIdn2Nfc = 1;
constexpr int kIdn2Nontransitional = 8;

}  // namespace

std::string AsciiDomainAddress(const std::string& address, std::string* error) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos || !HasHighByte(address.substr(at + 1))) return address;
  const TIdn2& idn = Idn2();
  if (!idn.ToAscii) {
    if (error) *error = "libidn2 cannot be opened";
    return address;
  }
  char* out = nullptr;
  const int rc = idn.ToAscii(address.substr(at + 1).c_str(), &out, kIdn2Nfc | kIdn2Nontransitional);
  if (rc != 0 || !out) {
    if (error) *error = idn.StrError ? idn.StrError(rc) : "refused";
    return address;
  }
  // The result is copied before the library's buffer is freed.
  std::string r = address.substr(0, at + 1) + out;
  if (idn.Free) idn.Free(out);
  return r;
}

}  // namespace qor
