#include "platform/SslContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace qor {

std::string SslErrorText(const std::string& fallback) {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return fallback;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

TSslContext::~TSslContext() {
  SSL_CTX_free(FCtx);
}

SSL_CTX* TSslContext::Native() {
  if (FCtx) return FCtx;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) throw ESslError(SslErrorText("cannot create the TLS context"));

  // SSL 3, TLS 1.0 and 1.1 are broken or deprecated (RFC 8996); every mail server of the last
  // decade speaks TLS 1.2.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_verify_depth(ctx, SslVerifyDepth);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);

  // The hashed directory is only registered here; OpenSSL opens <hash>.0 when a chain needs
  // it. Loading the bundle file instead costs tens of milliseconds per run.
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  FTrustDir = dir && *dir ? dir : X509_get_default_cert_dir();
  if (SSL_CTX_load_verify_dir(ctx, FTrustDir.c_str()) != 1) {
    SSL_CTX_free(ctx);
    throw ESslError(SslErrorText("cannot use the certificate directory " + FTrustDir));
  }
  const char* file = std::getenv(X509_get_default_cert_file_env());
  if (file && *file) {
    FTrustFile = file;
    if (SSL_CTX_load_verify_file(ctx, file) != 1) {
      SSL_CTX_free(ctx);
      throw ESslError(SslErrorText("cannot load the trusted certificates of " + FTrustFile));
    }
  }
  ERR_clear_error();
  FCtx = ctx;
  return FCtx;
}

}  // namespace qor
