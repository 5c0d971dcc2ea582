/*
 * Opens the two OpenSSL modules when they are first needed and wraps their C function tables in
 * C++ calls. LoadTable fetches and checks a table, and function-local statics keep the result for
 * later calls. The wrappers turn strings into pointers and lengths, and turn the modules' buffers
 * and integer codes into std::string and enums. The four TLS operations hand the module a zeroed
 * result struct, which Take then unpacks.
 */
#include "platform/SslModule.h"

#include "platform/ModuleLoader.h"

namespace qor {

namespace {

// Room for every text a module writes back: OpenSSL's reasons, a subject, two fingerprints.
constexpr std::size_t kTextSize = 1024;

// Api must have size as its first field, so that it can be read even from a shorter table. A
// longer table passes the check, since the entries known here lie within it.
template <typename Api>
const Api& LoadTable(const char* file, const char* entry) {
  std::string why;
  // The error carries the reason to the log, where the failed step reports it.
  auto make = reinterpret_cast<const Api* (*)()>(OpenModule(file, entry, why, false));
  if (!make) throw ESslError("cannot load " + std::string(file) + ": " + why);
  const Api* api = make();
  // A module of another build may have a shorter table: calling past its end would crash.
  if (!api || api->size < sizeof(Api)) throw ESslError(std::string(file) + " is of another build");
  return *api;
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// If LoadTable throws, the static stays uninitialised and the next call tries to load the module
// again.
TCryptoModule& CryptoModule() {
  static TCryptoModule module(LoadTable<qor_crypto_api>("libqorcrypto.so", "qor_crypto_module"));
  return module;
}

const qor_ssl_api& SslModule() {
  static const qor_ssl_api& api = LoadTable<qor_ssl_api>("libqorssl.so", "qor_ssl_module");
  return api;
}

std::string SslErrorText(unsigned long code) {
  return SslModule().error_text(code);
}

// A length of 0 from the module becomes an empty string, which is how callers see a failure.
std::string TCryptoModule::Digest(TDigestKind kind, std::string_view data) const {
  unsigned char out[QOR_MAX_DIGEST];
  const std::size_t n = FApi.digest(kind, data.data(), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string TCryptoModule::Hmac(TDigestKind kind, std::string_view key,
                                std::string_view data) const {
  unsigned char out[QOR_MAX_DIGEST];
  const std::size_t n = FApi.hmac(kind, key.data(), key.size(), data.data(), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string TCryptoModule::DesEncryptBlock(std::string_view key8, std::string_view block8) const {
  // The module gets bare pointers without lengths, so a shorter view would be read past its end.
  if (key8.size() != 8 || block8.size() != 8) return {};
  unsigned char out[8];
  if (FApi.des_encrypt_block(Bytes(key8), Bytes(block8), out) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), 8);
}

bool TSslSession::SetServerName(const std::string& host, bool isAddress, std::string& err) {
  // Starts as an empty C string, so err is well defined even if no text is written.
  char text[kTextSize] = "";
  if (FApi.set_server_name(FSession, host.c_str(), isAddress ? 1 : 0, text, sizeof text) == 1)
    return true;
  err = text;
  return false;
}

// Static, so that its address fits the C function pointer; self is the object SetVerifyHook
// registered.
int TSslSession::CallHook(void* self, X509* cert, int depth, int ok) {
  // Nothing may unwind through OpenSSL: a hook that throws has not approved.
  try {
    return static_cast<TSslSession*>(self)->FHook(cert, depth, ok != 0) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void TSslSession::SetVerifyHook(TVerifyHook hook) {
  FHook = std::move(hook);
  // The module keeps a raw pointer to this object, so the session must stay at one address. An
  // empty hook registers nullptr, so CallHook is not left to call an empty std::function.
  FApi.set_verify_hook(FSession, FHook ? &CallHook : nullptr, this);
}

// The casts rely on TSslWant and TSslError taking their values from the QOR_SSL constants.
// Handshake and Shutdown pass a null bytes because they move no plaintext.
TSslWant TSslSession::Take(const qor_ssl_result& r, std::size_t* bytes, TSslError& err,
                           unsigned long& code) {
  if (bytes) *bytes = r.bytes;
  err = static_cast<TSslError>(r.err);
  code = r.code;
  return static_cast<TSslWant>(r.want);
}

TSslWant TSslSession::Handshake(TSslError& err, unsigned long& code) {
  qor_ssl_result r{};
  FApi.handshake(FSession, &r);
  return Take(r, nullptr, err, code);
}

TSslWant TSslSession::Read(void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                           unsigned long& code) {
  qor_ssl_result r{};
  FApi.read(FSession, data, size, &r);
  return Take(r, &bytes, err, code);
}

TSslWant TSslSession::Write(const void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                            unsigned long& code) {
  qor_ssl_result r{};
  FApi.write(FSession, data, size, &r);
  return Take(r, &bytes, err, code);
}

TSslWant TSslSession::Shutdown(TSslError& err, unsigned long& code) {
  qor_ssl_result r{};
  FApi.shutdown(FSession, &r);
  return Take(r, nullptr, err, code);
}

std::string TSslSession::Description() {
  char text[kTextSize] = "";
  FApi.description(FSession, text, sizeof text);
  return text;
}

std::string TSslSession::FailureText(TSslError err, unsigned long code) {
  char text[kTextSize] = "";
  FApi.failure_text(FSession, err, code, text, sizeof text);
  return text;
}

}  // namespace qor
