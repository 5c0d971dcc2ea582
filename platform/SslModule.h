#pragma once
// The OpenSSL modules: TLS and the digests and ciphers of the login methods live in two small
// shared objects that the program opens on first use, so a plain run maps no OpenSSL library
// and never initialises it:
//   libqorcrypto.so (libcrypto)        - MD4, MD5, SHA-1, HMAC, single DES: CRAM-* and NTLM;
//   libqorssl.so    (libssl, libcrypto) - the TLS client context and sessions.
// Both come from the module directory (ModuleLoader.h) and nowhere else. A module that cannot
// be opened makes the first call that needs it throw ESslError with the loader's reason.
//
// The seam is plain C: each module hands out one table of functions; only numbers, C strings,
// byte buffers the caller owns and opaque handles cross it (OpenSSL's SSL_CTX*, SSL*, X509* for
// callers that link OpenSSL themselves). No C++ type, exception or allocation crosses, so the
// programs and the modules may each carry their own C++ runtime. Texts coming back are written
// into the caller's buffer, NUL-terminated and cut to fit.
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Exception.h"

extern "C" {

// --- libqorcrypto.so ---
// Digests and HMACs write at most QOR_MAX_DIGEST bytes into out and return how many; 0 when the
// algorithm is not available (MD4 needs OpenSSL's legacy provider) or OpenSSL failed.
enum { QOR_MAX_DIGEST = 64 };
struct qor_crypto_api {
  std::size_t size;  // sizeof(qor_crypto_api) of the module's build
  std::size_t (*digest)(int kind, const void* data, std::size_t len, unsigned char* out);
  std::size_t (*hmac)(int kind, const void* key, std::size_t keyLen, const void* data,
                      std::size_t len, unsigned char* out);
  // One block of single DES in ECB mode; 1 on success.
  int (*des_encrypt_block)(const unsigned char* key8, const unsigned char* in8,
                           unsigned char* out8);
};

// --- libqorssl.so ---
typedef struct qor_ssl_ctx qor_ssl_ctx;          // owned by the module: ctx_free
typedef struct qor_ssl_session qor_ssl_session;  // owned by the module: session_free

enum { QOR_SHA256_LEN = 32 };

struct qor_ssl_settings {
  int verify_depth;
  const char* trust_dir;   // hashed directories, ":"-separated; "" for none
  const char* trust_file;  // PEM file of trusted roots; "" for none
  // SHA-256 of the server's certificate the session must see, or nullptr. With pin_only the
  // match alone decides (no chain or name check).
  const unsigned char* pin;
  int pin_only;
};

// What an operation needs next, and how it ended (TSslWant and TSslError below).
enum {
  QOR_SSL_WANT_DONE,
  QOR_SSL_WANT_OUTPUT,
  QOR_SSL_WANT_OUTPUT_RETRY,
  QOR_SSL_WANT_INPUT_RETRY,
};
enum {
  QOR_SSL_ERR_NONE,
  QOR_SSL_ERR_TLS,
  QOR_SSL_ERR_CLOSED,
  QOR_SSL_ERR_TRUNCATED,
  QOR_SSL_ERR_UNEXPECTED,
};
struct qor_ssl_result {
  std::size_t bytes;
  int want;
  int err;
  unsigned long code;
};

// Called for every certificate of the chain with OpenSSL's verdict; returns the verdict to use.
typedef int (*qor_ssl_verify_fn)(void* user, X509* cert, int depth, int ok);

struct qor_ssl_api {
  std::size_t size;  // sizeof(qor_ssl_api) of the module's build
  qor_ssl_ctx* (*ctx_new)(const qor_ssl_settings* settings, char* err, std::size_t errSize);
  void (*ctx_free)(qor_ssl_ctx* ctx);
  SSL_CTX* (*ctx_native)(qor_ssl_ctx* ctx);
  qor_ssl_session* (*session_new)(qor_ssl_ctx* ctx, char* err, std::size_t errSize);
  void (*session_free)(qor_ssl_session* s);
  int (*set_server_name)(qor_ssl_session* s, const char* host, int isAddress, char* err,
                         std::size_t errSize);
  void (*set_verify_hook)(qor_ssl_session* s, qor_ssl_verify_fn hook, void* user);
  void (*handshake)(qor_ssl_session* s, qor_ssl_result* r);
  void (*read)(qor_ssl_session* s, void* data, std::size_t size, qor_ssl_result* r);
  void (*write)(qor_ssl_session* s, const void* data, std::size_t size, qor_ssl_result* r);
  void (*shutdown)(qor_ssl_session* s, qor_ssl_result* r);
  std::size_t (*take_output)(qor_ssl_session* s, char* data, std::size_t size);
  std::size_t (*put_input)(qor_ssl_session* s, const char* data, std::size_t size);
  SSL* (*native)(qor_ssl_session* s);
  X509* (*peer_certificate)(qor_ssl_session* s);
  void (*description)(qor_ssl_session* s, char* text, std::size_t size);
  void (*failure_text)(qor_ssl_session* s, int err, unsigned long code, char* text,
                       std::size_t size);
  // OpenSSL's default trusted-root directory, the names of its environment overrides and the
  // reason text of an error number: static texts of the module.
  const char* (*default_cert_dir)();
  const char* (*cert_dir_env)();
  const char* (*cert_file_env)();
  const char* (*error_text)(unsigned long code);
  // SHA-256 of a certificate (DER); 1 on success.
  int (*cert_sha256)(X509* cert, unsigned char* out32);
};

// Entry points of the modules (the names looked up after dlopen).
const qor_crypto_api* qor_crypto_module();
const qor_ssl_api* qor_ssl_module();
}

namespace qor {

QOR_EXCEPTION(ESslError, Exception);  // OpenSSL is missing or refused to set something up

// --- the program's side of libqorcrypto.so ---
enum TDigestKind : int { dkMd4, dkMd5, dkSha1 };

class TCryptoModule {
 public:
  explicit TCryptoModule(const qor_crypto_api& api) : F(api) {}
  // Digest of data; empty when the algorithm is not available.
  std::string Digest(TDigestKind kind, std::string_view data) const;
  // HMAC (RFC 2104) of data keyed with key (an empty key is allowed); empty on failure.
  std::string Hmac(TDigestKind kind, std::string_view key, std::string_view data) const;
  // One block of single DES in ECB mode: key and block are 8 bytes; empty on failure.
  std::string DesEncryptBlock(std::string_view key8, std::string_view block8) const;

 private:
  const qor_crypto_api& F;
};

// --- the program's side of libqorssl.so ---
// What a TLS operation needs next. Output: ciphertext waits in the session (TakeOutput) and must
// be written before the operation counts as done; AndRetry: call the operation again after that
// (after feeding input for WantInput).
enum TSslWant : int {
  swDone = QOR_SSL_WANT_DONE,
  swOutput = QOR_SSL_WANT_OUTPUT,
  swOutputAndRetry = QOR_SSL_WANT_OUTPUT_RETRY,
  swInputAndRetry = QOR_SSL_WANT_INPUT_RETRY,
};

// Outcome of an operation besides TSslWant. A TLS error carries OpenSSL's error number.
enum TSslError : int {
  seNone = QOR_SSL_ERR_NONE,
  seTls = QOR_SSL_ERR_TLS,
  seClosed = QOR_SSL_ERR_CLOSED,
  seTruncated = QOR_SSL_ERR_TRUNCATED,
  seUnexpected = QOR_SSL_ERR_UNEXPECTED,
};

// One TLS session of the module, freed with this object.
class TSslSession {
 public:
  using TVerifyHook = std::function<bool(X509* cert, int depth, bool ok)>;
  TSslSession(const qor_ssl_api& api, qor_ssl_session* session) : F(api), FSession(session) {}
  ~TSslSession() { F.session_free(FSession); }
  TSslSession(const TSslSession&) = delete;
  TSslSession& operator=(const TSslSession&) = delete;

  // false with err set when OpenSSL refuses the name.
  bool SetServerName(const std::string& host, bool isAddress, std::string& err);
  void SetVerifyHook(TVerifyHook hook);

  // The four operations over memory: ciphertext in through PutInput, out through TakeOutput.
  // bytes: plaintext read or written. On an error, code holds OpenSSL's error number for seTls.
  TSslWant Handshake(TSslError& err, unsigned long& code);
  TSslWant Read(void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                unsigned long& code);
  TSslWant Write(const void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                 unsigned long& code);
  TSslWant Shutdown(TSslError& err, unsigned long& code);
  std::size_t TakeOutput(char* data, std::size_t size) {
    return F.take_output(FSession, data, size);
  }
  std::size_t PutInput(const char* data, std::size_t size) {
    return F.put_input(FSession, data, size);
  }

  SSL* Native() { return F.native(FSession); }
  X509* PeerCertificate() { return F.peer_certificate(FSession); }
  std::string Description();
  std::string FailureText(TSslError err, unsigned long code);

 private:
  static TSslWant Take(const qor_ssl_result& r, std::size_t* bytes, TSslError& err,
                       unsigned long& code);
  static int CallHook(void* self, X509* cert, int depth, int ok);

  const qor_ssl_api& F;
  qor_ssl_session* FSession;
  TVerifyHook FHook;
};

// The modules' function tables, opened on the first call (and kept until the process ends).
// Throw ESslError naming the module and the loader's reason when it cannot be loaded.
TCryptoModule& CryptoModule();
const qor_ssl_api& SslModule();

// The reason text of an OpenSSL error number (the TLS module is loaded by then).
std::string SslErrorText(unsigned long code);

}  // namespace qor
