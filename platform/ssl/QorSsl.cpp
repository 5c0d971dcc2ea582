// libqorssl.so: the TLS client over libssl, working on memory buffers so that the program keeps
// its own sockets and event loop and needs no OpenSSL symbol itself. Opened by the program only
// when a connection switches TLS on.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>

#include "platform/SslModule.h"

namespace qor {
namespace {

// The text of the first error in OpenSSL's queue (which is then emptied), or fallback.
std::string QueueText(const std::string& fallback) {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return fallback;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// Verification results a user can act on get their own wording; the rest keep OpenSSL's.
std::string VerifyText(long result, const std::string& host) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return "the server certificate does not match the host name \"" + host + "\"";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "the server certificate does not match the address " + host;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "the server certificate is self-signed and not trusted";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "the server certificate chain ends in a root that is not trusted";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "the server certificate is not issued by a trusted authority";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "the server certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "the server certificate is not valid yet";
    case X509_V_ERR_CERT_CHAIN_TOO_LONG: return "the server certificate chain is too long";
    default:
      return std::string("the server certificate was rejected: ") +
             X509_verify_cert_error_string(result);
  }
}

class TSession;

// Slot of the SSL object that points back to its session, for the verify callback.
int SessionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

class TSession final : public ISslSession {
 public:
  explicit TSession(SSL* ssl) : FSsl(ssl) {
    BIO* inner = nullptr;
    BIO_new_bio_pair(&inner, 0, &FOuter, 0);
    SSL_set_bio(FSsl, inner, inner);
    SSL_set_mode(FSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                           SSL_MODE_RELEASE_BUFFERS);
    SSL_set_connect_state(FSsl);
    SSL_set_ex_data(FSsl, SessionIndex(), this);
  }
  ~TSession() override {
    BIO_free(FOuter);
    SSL_free(FSsl);
  }
  bool Ok() const { return FOuter != nullptr; }

  bool SetServerName(const std::string& host, bool isAddress, std::string& err) override {
    FHost = host;
    if (isAddress) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), host.c_str()) == 1) return true;
      err = QueueText("cannot check the server address " + host);
      return false;
    }
    SSL_set_hostflags(FSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(FSsl, host.c_str()) == 1 && SSL_set_tlsext_host_name(FSsl, host.c_str()) == 1)
      return true;
    err = QueueText("cannot check the server name " + host);
    return false;
  }

  void SetVerifyHook(std::function<bool(X509*, int, bool)> hook) override {
    FHook = std::move(hook);
    SSL_set_verify(FSsl, SSL_VERIFY_PEER, FHook ? &VerifyCallback : nullptr);
  }

  TSslWant Handshake(TSslError& err, unsigned long& code) override {
    std::size_t n = 0;
    return Perform([this](void*, std::size_t) { return SSL_do_handshake(FSsl); }, nullptr, 0, n,
                   err, code);
  }
  TSslWant Read(void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                unsigned long& code) override {
    return Perform(
        [this](void* d, std::size_t s) {
          return SSL_read(FSsl, d, static_cast<int>(std::min<std::size_t>(s, INT_MAX)));
        },
        data, size, bytes, err, code);
  }
  TSslWant Write(const void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                 unsigned long& code) override {
    return Perform(
        [this](void* d, std::size_t s) {
          return SSL_write(FSsl, d, static_cast<int>(std::min<std::size_t>(s, INT_MAX)));
        },
        const_cast<void*>(data), size, bytes, err, code);
  }
  TSslWant Shutdown(TSslError& err, unsigned long& code) override {
    std::size_t n = 0;
    // The first call sends close_notify and returns 0; the second waits for the peer's.
    return Perform(
        [this](void*, std::size_t) {
          const int r = SSL_shutdown(FSsl);
          return r == 0 ? SSL_shutdown(FSsl) : r;
        },
        nullptr, 0, n, err, code);
  }

  std::size_t TakeOutput(char* data, std::size_t size) override {
    const int n = BIO_read(FOuter, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  std::size_t PutInput(const char* data, std::size_t size) override {
    const int n = BIO_write(FOuter, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  SSL* Native() override { return FSsl; }
  X509* PeerCertificate() override { return SSL_get0_peer_certificate(FSsl); }

  std::string Description() override {
    const SSL_CIPHER* cipher = SSL_get_current_cipher(FSsl);
    std::string text = SSL_get_version(FSsl);
    if (cipher) {
      text += ", ";
      text += SSL_CIPHER_get_name(cipher);
      text += " (" + std::to_string(SSL_CIPHER_get_bits(cipher, nullptr)) + " bits)";
    }
    if (X509* cert = PeerCertificate()) {
      char name[256];
      X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
      text += ", server certificate ";
      text += name[0] == '/' ? name + 1 : name;
    }
    return text;
  }

  std::string FailureText(TSslError err, unsigned long code) override {
    const long verify = SSL_get_verify_result(FSsl);
    if (verify != X509_V_OK) return VerifyText(verify, FHost);
    if (err != seTls) return {};
    if (ERR_GET_REASON(code) == SSL_R_WRONG_VERSION_NUMBER)
      return "the server does not speak TLS on this connection (wrong version number)";
    const char* reason = ERR_reason_error_string(code);
    return std::string("TLS protocol error: ") + (reason ? reason : "unknown error");
  }

 private:
  static int VerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    SSL* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TSession*>(SSL_get_ex_data(ssl, SessionIndex())) : nullptr;
    if (!self || !self->FHook) return preverifyOk;
    const bool ok = self->FHook(X509_STORE_CTX_get_current_cert(store),
                                X509_STORE_CTX_get_error_depth(store), preverifyOk != 0);
    if (preverifyOk && !ok) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
    return preverifyOk;
  }

  // Runs one OpenSSL call and says what it needs next, the way a BIO-pair engine must: output
  // the call produced goes out before anything else, a call that wants input waits for it.
  template <typename Op>
  TSslWant Perform(Op op, void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                   unsigned long& code) {
    bytes = 0;
    err = seNone;
    code = 0;
    const std::size_t before = BIO_ctrl_pending(FOuter);
    ERR_clear_error();
    const int result = op(data, size);
    const int sslError = SSL_get_error(FSsl, result);
    const unsigned long queued = ERR_get_error();
    const std::size_t after = BIO_ctrl_pending(FOuter);
    const TSslWant flush = after > before ? swOutput : swDone;
    switch (sslError) {
      case SSL_ERROR_SSL:
        err = seTls;
        code = queued;
        return flush;
      case SSL_ERROR_SYSCALL:
        // Over a BIO pair there is no system call: this is the peer's stream ending early.
        err = queued ? seTls : seTruncated;
        code = queued;
        return flush;
      default: break;
    }
    if (result > 0) bytes = static_cast<std::size_t>(result);
    if (sslError == SSL_ERROR_WANT_WRITE) return swOutputAndRetry;
    if (after > before) return result > 0 ? swOutput : swOutputAndRetry;
    if (sslError == SSL_ERROR_WANT_READ) return swInputAndRetry;
    if (sslError == SSL_ERROR_ZERO_RETURN) {
      err = seClosed;
      return swDone;
    }
    if (sslError == SSL_ERROR_NONE) return swDone;
    err = seUnexpected;
    return swDone;
  }

  SSL* FSsl;
  BIO* FOuter = nullptr;
  std::string FHost;
  std::function<bool(X509*, int, bool)> FHook;
};

class TContext final : public ISslContext {
 public:
  explicit TContext(SSL_CTX* ctx) : FCtx(ctx) {}
  ~TContext() override { SSL_CTX_free(FCtx); }
  SSL_CTX* Native() override { return FCtx; }
  std::unique_ptr<ISslSession> NewSession(std::string& err) override {
    SSL* ssl = SSL_new(FCtx);
    if (!ssl) {
      err = QueueText("cannot create a TLS session");
      return nullptr;
    }
    auto s = std::make_unique<TSession>(ssl);
    if (s->Ok()) return s;
    err = QueueText("cannot create a TLS session");
    return nullptr;
  }

 private:
  SSL_CTX* FCtx;
};

class TSslModule final : public ISslModule {
 public:
  std::unique_ptr<ISslContext> NewContext(const TSslContextSettings& settings,
                                          std::string& err) override {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
      err = QueueText("cannot create the TLS context");
      return nullptr;
    }
    auto context = std::make_unique<TContext>(ctx);
    // SSL 3, TLS 1.0 and 1.1 are broken or deprecated (RFC 8996); every mail server of the last
    // decade speaks TLS 1.2.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_verify_depth(ctx, settings.VerifyDepth);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // The hashed directory is only registered here; OpenSSL opens <hash>.0 when a chain needs
    // it. Loading the bundle file instead costs tens of milliseconds per run.
    if (SSL_CTX_load_verify_dir(ctx, settings.TrustDir.c_str()) != 1) {
      err = QueueText("cannot use the certificate directory " + settings.TrustDir);
      return nullptr;
    }
    if (!settings.TrustFile.empty() &&
        SSL_CTX_load_verify_file(ctx, settings.TrustFile.c_str()) != 1) {
      err = QueueText("cannot load the trusted certificates of " + settings.TrustFile);
      return nullptr;
    }
    ERR_clear_error();
    return context;
  }
  std::string DefaultCertDir() override { return X509_get_default_cert_dir(); }
  std::string CertDirEnv() override { return X509_get_default_cert_dir_env(); }
  std::string CertFileEnv() override { return X509_get_default_cert_file_env(); }
  std::string ErrorText(unsigned long code) override {
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "unknown TLS error";
  }
};

}  // namespace
}  // namespace qor

extern "C" __attribute__((visibility("default"))) qor::ISslModule* qor_ssl_module() {
  static qor::TSslModule module;
  return &module;
}
