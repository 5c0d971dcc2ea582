#pragma once
// TSslContext: the client-side TLS settings shared by the SMTP clients of one run, over an
// OpenSSL SSL_CTX that the TLS module (libqorssl.so) builds on first use, so a run without TLS
// never loads OpenSSL.
//
// The settings are fixed to the safe form and cannot be weakened:
//   - TLS 1.2 or later; OpenSSL's default cipher list at its default security level;
//   - the server's chain is verified (SSL_VERIFY_PEER, depth 9) against the system's trusted
//     roots, read from OpenSSL's hashed certificate directory (/usr/lib/ssl/certs, a link to
//     /etc/ssl/certs on Debian) one certificate at a time as verification needs it, never by
//     parsing the whole bundle at start-up;
//   - OpenSSL's usual environment overrides apply: SSL_CERT_DIR replaces that directory (a
//     colon-separated list is allowed) and SSL_CERT_FILE adds a PEM file of trusted roots;
//   - no client session cache.
// The host name (or IP address) is checked per connection: see TSslStream::SetServerName.
//
// One thread: Native() is not synchronised.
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

  // The OpenSSL context, created and configured on the first call (the environment is read
  // then). Throws ESslError when the TLS module cannot be loaded, OpenSSL cannot create the
  // context or the SSL_CERT_FILE file cannot be loaded. The context stays owned by this object.
  SSL_CTX* Native() { return Impl().Native(); }
  ISslContext& Impl();
  bool Created() const { return FCtx != nullptr; }

  // The trusted-root locations in use (after Native()): directory list and file, "" when none.
  const std::string& TrustDir() const { return FTrustDir; }
  const std::string& TrustFile() const { return FTrustFile; }

 private:
  std::unique_ptr<ISslContext> FCtx;
  std::string FTrustDir, FTrustFile;
};

}  // namespace qor
