/*
 * Builds a TLS context from the trust and fingerprint settings, and makes sessions from it.
 * Prepare and Context both build through Create and share FCtx, so the settings are read once, at
 * the first successful build. Prepare may run early because it stores a failure in
 * FPrepareFailure, which the next Context call raises. Native and NewSession go through Context,
 * so either can trigger the build or throw its error.
 */
#include "platform/SslContext.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qor {

TSslContext::TSslContext() = default;

TSslContext::~TSslContext() {
  // With no context built, SslModule() is not called at all.
  if (FCtx) SslModule().ctx_free(FCtx);
}

std::string TSslContext::ParseFingerprint(const std::string& text) {
  std::string bytes;
  // -1 means no half byte is waiting; otherwise it holds the first digit's value. "AB" gives 10,
  // then 10 << 4 | 11 = 171.
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) {
      // Separators may stand between bytes only, as "openssl x509 -fingerprint" writes them.
      if ((c == ':' || c == ' ') && high < 0) continue;
      return {};
    }
    if (high < 0) {
      high = v;
    } else {
      bytes += static_cast<char>(high << 4 | v);
      high = -1;
    }
  }
  // A leftover single digit or a wrong length gives "", which Create reports as an error instead
  // of running without the pin.
  return high < 0 && bytes.size() == QOR_SHA256_LEN ? bytes : std::string();
}

qor_ssl_ctx* TSslContext::Create() {
  const qor_ssl_api& ssl = SslModule();
  std::string pin;
  if (!TlsFingerprint.empty()) {
    pin = ParseFingerprint(TlsFingerprint);
    if (pin.empty()) throw ESslError("TlsFingerprint is not a SHA-256 fingerprint (64 hex digits)");
  } else if (TlsFingerprintOnly) {
    throw ESslError("TlsFingerprintOnly is set without a TlsFingerprint");
  }
  std::string dir, file;
  if (!TlsTrustFile.empty()) {
    // Named with its key and path: the library would only say "No such file or directory".
    if (::access(TlsTrustFile.c_str(), R_OK) != 0)
      throw ESslError("TlsTrustFile " + TlsTrustFile + ": " + std::strerror(errno) +
                      " (give the file of the CA that signed the server's certificate)");
    file = TlsTrustFile;
  } else {
    const char* envDir = std::getenv(ssl.cert_dir_env());
    // A variable that is set but empty counts as unset here. With TlsTrustFile set, neither
    // variable is read and dir stays empty.
    dir = envDir && *envDir ? envDir : ssl.default_cert_dir();
    const char* envFile = std::getenv(ssl.cert_file_env());
    file = envFile ? envFile : "";
  }
  // The settings only point into dir, file and pin, so these locals must live until ctx_new
  // returns.
  qor_ssl_settings settings{};
  settings.verify_depth = kSslVerifyDepth;
  settings.trust_dir = dir.c_str();
  settings.trust_file = file.c_str();
  settings.pin = pin.empty() ? nullptr : reinterpret_cast<const unsigned char*>(pin.data());
  settings.pin_only = TlsFingerprintOnly ? 1 : 0;
  char err[1024] = "";
  qor_ssl_ctx* ctx = ssl.ctx_new(&settings, err, sizeof err);
  if (!ctx) throw ESslError(err);
  // Recorded only after success; a failed build leaves the earlier values.
  FTrustDir = dir;
  FTrustFile = file;
  return ctx;
}

void TSslContext::Prepare() noexcept {
  if (FCtx || FPrepareFailure) return;
  try {
    FCtx = Create();
  } catch (...) {
    FPrepareFailure = std::current_exception();
  }
}

qor_ssl_ctx* TSslContext::Context() {
  if (FPrepareFailure) {
    // Thrown once, as Create would have thrown it; a later call tries afresh.
    std::exception_ptr failure = std::exchange(FPrepareFailure, nullptr);
    std::rethrow_exception(failure);
  }
  // If Create throws, FCtx stays null and the next call builds again.
  if (!FCtx) FCtx = Create();
  return FCtx;
}

SSL_CTX* TSslContext::Native() {
  qor_ssl_ctx* ctx = Context();
  return SslModule().ctx_native(ctx);
}

std::unique_ptr<TSslSession> TSslContext::NewSession() {
  qor_ssl_ctx* ctx = Context();
  const qor_ssl_api& ssl = SslModule();
  char err[1024] = "";
  qor_ssl_session* s = ssl.session_new(ctx, err, sizeof err);
  if (!s) throw ESslError(err);
  return std::make_unique<TSslSession>(ssl, s);
}

}  // namespace qor
