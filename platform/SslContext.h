#pragma once
// TSslContext: the client-side TLS settings shared by the SMTP clients of one run, over an
// OpenSSL SSL_CTX that the TLS module (libqorssl.so) builds on first use, so a run without TLS
// never loads OpenSSL.
//
// The settings are fixed to the safe form and can only be narrowed:
//   - TLS 1.2 or later; OpenSSL's default cipher list at its default security level;
//   - the server's chain is verified (SSL_VERIFY_PEER, depth 9) against the system's trusted
//     roots, read from OpenSSL's hashed certificate directory (/usr/lib/ssl/certs, a link to
//     /etc/ssl/certs on Debian) one certificate at a time as verification needs it, never by
//     parsing the whole bundle at start-up;
//   - OpenSSL's usual environment overrides apply: SSL_CERT_DIR replaces that directory (a
//     colon-separated list is allowed) and SSL_CERT_FILE adds a PEM file of trusted roots;
//   - TlsTrustFile, when set, is the only source of trusted roots (the system's directory and
//     the environment are not used);
//   - TlsFingerprint, when set, is the SHA-256 of the one certificate the server may show; the
//     chain and name checks still apply unless TlsFingerprintOnly is set (a self-signed relay);
//   - no client session cache.
// The host name (or IP address) is checked per connection: see TSslStream::SetServerName.
//
// One thread: Native() is not synchronised.
#include <exception>
#include <memory>
#include <string>

#include "platform/SslModule.h"

namespace qor {

class TSslContext {
 public:
  TSslContext();
  ~TSslContext();
  TSslContext(const TSslContext&) = delete;
  TSslContext& operator=(const TSslContext&) = delete;

  static constexpr int kSslVerifyDepth = 9;

  // Trust narrowed by the configuration; read when the context is created (first Native()).
  std::string TlsTrustFile;    // PEM bundle of trusted roots used instead of the system's
  std::string TlsFingerprint;  // 64 hex digits, ":" or blanks between them allowed
  bool TlsFingerprintOnly = false;

  // The OpenSSL context, created and configured on the first call (the environment is read
  // then). Throws ESslError when the TLS module cannot be loaded, OpenSSL cannot create the
  // context, a trust file cannot be loaded or TlsFingerprint is not a SHA-256 fingerprint.
  // The context stays owned by this object.
  SSL_CTX* Native();
  bool Created() const { return FCtx != nullptr; }
  // Creates the context now, while the caller waits for its peer anyway (loading OpenSSL and
  // building a context take a few milliseconds of CPU). Never throws: a failure is kept and
  // thrown by the next Native() or NewSession(), where it would have come from without this.
  void Prepare() noexcept;
  // A new session over the context (creating the context first); throws ESslError.
  std::unique_ptr<TSslSession> NewSession();

  // The trusted-root locations in use (after Native()): directory list and file, "" when none.
  const std::string& TrustDir() const { return FTrustDir; }
  const std::string& TrustFile() const { return FTrustFile; }

  // The 32 bytes of a fingerprint setting, or "" when it is not 64 hex digits.
  static std::string ParseFingerprint(const std::string& text);

 private:
  qor_ssl_ctx* Create();

  qor_ssl_ctx* Context();

  qor_ssl_ctx* FCtx = nullptr;
  std::exception_ptr FPrepareFailure;
  std::string FTrustDir, FTrustFile;
};

}  // namespace qor
