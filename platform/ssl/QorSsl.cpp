// libqorssl.so: the TLS client over libssl, working on memory buffers so that the program keeps
// its own sockets and event loop and needs no OpenSSL symbol itself. Opened by the program only
// when a connection switches TLS on. Its face is the C table of SslModule.h: nothing C++ crosses,
// and nothing is thrown out of it.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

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

// Writes text into the caller's buffer, cut to fit.
void CopyOut(const std::string& text, char* out, std::size_t size) {
  if (!out || size == 0) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string Sha256Text(const unsigned char* md) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < QOR_SHA256_LEN; ++i) {
    if (i) text += ':';
    text += kHex[md[i] >> 4];
    text += kHex[md[i] & 15];
  }
  return text;
}

int CertSha256(X509* cert, unsigned char* out) {
  unsigned int len = 0;
  return cert && X509_digest(cert, EVP_sha256(), out, &len) == 1 && len == QOR_SHA256_LEN ? 1 : 0;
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

// Slot of the SSL object that points back to its session, for the verify callbacks.
int SessionIndex() {
  static const int kIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return kIndex;
}

// What the context pins: the server's certificate by its SHA-256.
struct TPin {
  bool Only = false;
  unsigned char Sha256[QOR_SHA256_LEN] = {};
};

class TSession {
 public:
  TSession(SSL* ssl, const TPin& pin) : FSsl(ssl), FPin(pin) {
    BIO* inner = nullptr;
    BIO_new_bio_pair(&inner, 0, &FOuter, 0);
    SSL_set_bio(FSsl, inner, inner);
    SSL_set_mode(FSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                           SSL_MODE_RELEASE_BUFFERS);
    SSL_set_connect_state(FSsl);
    SSL_set_ex_data(FSsl, SessionIndex(), this);
  }
  ~TSession() {
    BIO_free(FOuter);
    SSL_free(FSsl);
  }
  bool Ok() const { return FOuter != nullptr; }

  bool SetServerName(const std::string& host, bool isAddress, std::string& err) {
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

  void SetVerifyHook(qor_ssl_verify_fn hook, void* user) {
    FHook = hook;
    FHookUser = user;
    SSL_set_verify(FSsl, SSL_VERIFY_PEER, FHook ? &VerifyCallback : nullptr);
  }

  void Handshake(qor_ssl_result& r) {
    Perform([this](void*, std::size_t) { return SSL_do_handshake(FSsl); }, nullptr, 0, r);
  }
  void Read(void* data, std::size_t size, qor_ssl_result& r) {
    Perform(
        [this](void* d, std::size_t s) {
          return SSL_read(FSsl, d, static_cast<int>(std::min<std::size_t>(s, INT_MAX)));
        },
        data, size, r);
  }
  void Write(const void* data, std::size_t size, qor_ssl_result& r) {
    Perform(
        [this](void* d, std::size_t s) {
          return SSL_write(FSsl, d, static_cast<int>(std::min<std::size_t>(s, INT_MAX)));
        },
        const_cast<void*>(data), size, r);
  }
  void Shutdown(qor_ssl_result& r) {
    // The first call sends close_notify and returns 0; the second waits for the peer's.
    Perform(
        [this](void*, std::size_t) {
          const int result = SSL_shutdown(FSsl);
          return result == 0 ? SSL_shutdown(FSsl) : result;
        },
        nullptr, 0, r);
  }

  std::size_t TakeOutput(char* data, std::size_t size) {
    const int n = BIO_read(FOuter, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  std::size_t PutInput(const char* data, std::size_t size) {
    const int n = BIO_write(FOuter, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  SSL* Native() { return FSsl; }
  X509* PeerCertificate() { return SSL_get0_peer_certificate(FSsl); }

  std::string Description() {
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

  std::string FailureText(int err, unsigned long code) {
    if (!FPinFailure.empty()) return FPinFailure;
    const long verify = SSL_get_verify_result(FSsl);
    if (verify != X509_V_OK) return VerifyText(verify, FHost);
    if (err != QOR_SSL_ERR_TLS) return {};
    if (ERR_GET_REASON(code) == SSL_R_WRONG_VERSION_NUMBER)
      return "the server does not speak TLS on this connection (wrong version number)";
    const char* reason = ERR_reason_error_string(code);
    return std::string("TLS protocol error: ") + (reason ? reason : "unknown error");
  }

  // The whole verification of the server's chain (the context's callback): OpenSSL's own, then
  // the pin; with a pin alone, the pin only.
  static int VerifyChain(X509_STORE_CTX* store, void*) {
    SSL* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TSession*>(SSL_get_ex_data(ssl, SessionIndex())) : nullptr;
    if (!self) return 0;
    if (!self->FPin.Only && X509_verify_cert(store) != 1) return 0;
    unsigned char seen[QOR_SHA256_LEN];
    if (CertSha256(X509_STORE_CTX_get0_cert(store), seen) &&
        CRYPTO_memcmp(seen, self->FPin.Sha256, sizeof seen) == 0) {
      X509_STORE_CTX_set_error(store, X509_V_OK);
      return 1;
    }
    self->FPinFailure = "the server certificate's SHA-256 fingerprint " + Sha256Text(seen) +
                        " does not match TlsFingerprint " + Sha256Text(self->FPin.Sha256);
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }

 private:
  static int VerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    SSL* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TSession*>(SSL_get_ex_data(ssl, SessionIndex())) : nullptr;
    if (!self || !self->FHook) return preverifyOk;
    const int ok = self->FHook(self->FHookUser, X509_STORE_CTX_get_current_cert(store),
                               X509_STORE_CTX_get_error_depth(store), preverifyOk);
    if (preverifyOk && !ok) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
    return preverifyOk;
  }

  // Runs one OpenSSL call and says what it needs next, the way a BIO-pair engine must: output
  // the call produced goes out before anything else, a call that wants input waits for it.
  template <typename Op>
  void Perform(Op op, void* data, std::size_t size, qor_ssl_result& r) {
    r = {};
    r.want = Want(op, data, size, r);
  }

  template <typename Op>
  int Want(Op op, void* data, std::size_t size, qor_ssl_result& r) {
    const std::size_t before = BIO_ctrl_pending(FOuter);
    ERR_clear_error();
    const int result = op(data, size);
    const int sslError = SSL_get_error(FSsl, result);
    const unsigned long queued = ERR_get_error();
    const std::size_t after = BIO_ctrl_pending(FOuter);
    const int flush = after > before ? QOR_SSL_WANT_OUTPUT : QOR_SSL_WANT_DONE;
    switch (sslError) {
      case SSL_ERROR_SSL:
        r.err = QOR_SSL_ERR_TLS;
        r.code = queued;
        return flush;
      case SSL_ERROR_SYSCALL:
        // Over a BIO pair there is no system call: this is the peer's stream ending early.
        r.err = queued ? QOR_SSL_ERR_TLS : QOR_SSL_ERR_TRUNCATED;
        r.code = queued;
        return flush;
      default: break;
    }
    if (result > 0) r.bytes = static_cast<std::size_t>(result);
    if (sslError == SSL_ERROR_WANT_WRITE) return QOR_SSL_WANT_OUTPUT_RETRY;
    if (after > before) return result > 0 ? QOR_SSL_WANT_OUTPUT : QOR_SSL_WANT_OUTPUT_RETRY;
    if (sslError == SSL_ERROR_WANT_READ) return QOR_SSL_WANT_INPUT_RETRY;
    if (sslError == SSL_ERROR_ZERO_RETURN) {
      r.err = QOR_SSL_ERR_CLOSED;
      return QOR_SSL_WANT_DONE;
    }
    if (sslError != SSL_ERROR_NONE) r.err = QOR_SSL_ERR_UNEXPECTED;
    return QOR_SSL_WANT_DONE;
  }

  SSL* FSsl;
  BIO* FOuter = nullptr;
  const TPin FPin;
  std::string FHost;
  std::string FPinFailure;
  qor_ssl_verify_fn FHook = nullptr;
  void* FHookUser = nullptr;
};

}  // namespace
}  // namespace qor

// The C face. The handles are the module's own objects under opaque names.
struct qor_ssl_ctx {
  SSL_CTX* Ctx = nullptr;
  qor::TPin Pin;
};
struct qor_ssl_session {
  qor::TSession* S;
};

namespace qor {
namespace {

TSession& Of(qor_ssl_session* s) {
  return *s->S;
}

qor_ssl_ctx* CtxNew(const qor_ssl_settings* settings, char* errOut, std::size_t errSize) {
  std::string err;
  // The system configuration applies as usual. Freeing OpenSSL's tables at exit only costs a run
  // time: the process is ending and gives its memory back anyway.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    CopyOut(QueueText("cannot create the TLS context"), errOut, errSize);
    return nullptr;
  }
  // SSL 3, TLS 1.0 and 1.1 are broken or deprecated (RFC 8996); every mail server of the last
  // decade speaks TLS 1.2.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_verify_depth(ctx, settings->verify_depth);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // The hashed directory is only registered here; OpenSSL opens <hash>.0 when a chain needs
  // it. Loading the bundle file instead costs tens of milliseconds per run.
  const char* dir = settings->trust_dir ? settings->trust_dir : "";
  const char* file = settings->trust_file ? settings->trust_file : "";
  if (*dir && SSL_CTX_load_verify_dir(ctx, dir) != 1)
    err = QueueText(std::string("cannot use the certificate directory ") + dir);
  else if (*file && SSL_CTX_load_verify_file(ctx, file) != 1)
    err = QueueText(std::string("cannot load the trusted certificates of ") + file);
  if (!err.empty()) {
    SSL_CTX_free(ctx);
    CopyOut(err, errOut, errSize);
    return nullptr;
  }
  ERR_clear_error();
  auto* c = new (std::nothrow) qor_ssl_ctx;
  if (!c) {
    SSL_CTX_free(ctx);
    CopyOut("out of memory", errOut, errSize);
    return nullptr;
  }
  c->Ctx = ctx;
  if (settings->pin) {
    c->Pin.Only = settings->pin_only != 0;
    std::memcpy(c->Pin.Sha256, settings->pin, QOR_SHA256_LEN);
    SSL_CTX_set_cert_verify_callback(ctx, &TSession::VerifyChain, nullptr);
  }
  return c;
}

void CtxFree(qor_ssl_ctx* c) {
  if (!c) return;
  SSL_CTX_free(c->Ctx);
  delete c;
}

qor_ssl_session* SessionNew(qor_ssl_ctx* c, char* errOut, std::size_t errSize) {
  SSL* ssl = SSL_new(c->Ctx);
  // The session owns ssl from here on; the handle owns the session.
  TSession* session = ssl ? new (std::nothrow) TSession(ssl, c->Pin) : nullptr;
  if (ssl && !session) SSL_free(ssl);
  qor_ssl_session* s =
      session && session->Ok() ? new (std::nothrow) qor_ssl_session{session} : nullptr;
  if (s) return s;
  delete session;
  CopyOut(QueueText("cannot create a TLS session"), errOut, errSize);
  return nullptr;
}

void SessionFree(qor_ssl_session* s) {
  if (!s) return;
  delete s->S;
  delete s;
}

// Nothing may unwind into the program: a failure inside becomes an error result.
template <typename F>
void Guarded(qor_ssl_result* r, F f) {
  try {
    f();
  } catch (...) {
    *r = {};
    r->err = QOR_SSL_ERR_UNEXPECTED;
  }
}

template <typename F>
void GuardedText(char* out, std::size_t size, F f) {
  try {
    CopyOut(f(), out, size);
  } catch (...) {
    CopyOut("", out, size);
  }
}

const qor_ssl_api kApi = {
    sizeof(qor_ssl_api),
    [](const qor_ssl_settings* settings, char* err, std::size_t errSize) -> qor_ssl_ctx* {
      try {
        return CtxNew(settings, err, errSize);
      } catch (...) {
        CopyOut("cannot create the TLS context", err, errSize);
        return nullptr;
      }
    },
    &CtxFree,
    [](qor_ssl_ctx* c) { return c->Ctx; },
    [](qor_ssl_ctx* c, char* err, std::size_t errSize) -> qor_ssl_session* {
      try {
        return SessionNew(c, err, errSize);
      } catch (...) {
        CopyOut("cannot create a TLS session", err, errSize);
        return nullptr;
      }
    },
    &SessionFree,
    [](qor_ssl_session* s, const char* host, int isAddress, char* errOut,
       std::size_t errSize) -> int {
      try {
        std::string err;
        if (Of(s).SetServerName(host, isAddress != 0, err)) return 1;
        CopyOut(err, errOut, errSize);
      } catch (...) {
        CopyOut("cannot check the server name", errOut, errSize);
      }
      return 0;
    },
    [](qor_ssl_session* s, qor_ssl_verify_fn hook, void* user) { Of(s).SetVerifyHook(hook, user); },
    [](qor_ssl_session* s, qor_ssl_result* r) { Guarded(r, [&] { Of(s).Handshake(*r); }); },
    [](qor_ssl_session* s, void* data, std::size_t size, qor_ssl_result* r) {
      Guarded(r, [&] { Of(s).Read(data, size, *r); });
    },
    [](qor_ssl_session* s, const void* data, std::size_t size, qor_ssl_result* r) {
      Guarded(r, [&] { Of(s).Write(data, size, *r); });
    },
    [](qor_ssl_session* s, qor_ssl_result* r) { Guarded(r, [&] { Of(s).Shutdown(*r); }); },
    [](qor_ssl_session* s, char* data, std::size_t size) { return Of(s).TakeOutput(data, size); },
    [](qor_ssl_session* s, const char* data, std::size_t size) {
      return Of(s).PutInput(data, size);
    },
    [](qor_ssl_session* s) { return Of(s).Native(); },
    [](qor_ssl_session* s) { return Of(s).PeerCertificate(); },
    [](qor_ssl_session* s, char* text, std::size_t size) {
      GuardedText(text, size, [&] { return Of(s).Description(); });
    },
    [](qor_ssl_session* s, int err, unsigned long code, char* text, std::size_t size) {
      GuardedText(text, size, [&] { return Of(s).FailureText(err, code); });
    },
    [] { return X509_get_default_cert_dir(); },
    [] { return X509_get_default_cert_dir_env(); },
    [] { return X509_get_default_cert_file_env(); },
    [](unsigned long code) {
      const char* reason = ERR_reason_error_string(code);
      return reason ? reason : "unknown TLS error";
    },
    &CertSha256,
};

}  // namespace
}  // namespace qor

extern "C" __attribute__((visibility("default"))) const qor_ssl_api* qor_ssl_module() {
  return &qor::kApi;
}
