#pragma once
// The OpenSSL modules: TLS and the digests and ciphers of the login methods live in two small
// shared objects that the program opens on first use, so a plain run maps no OpenSSL library
// and never initialises it:
//   libqorcrypto.so (libcrypto)        - MD4, MD5, SHA-1, HMAC, single DES: CRAM-* and NTLM;
//   libqorssl.so    (libssl, libcrypto) - the TLS client context and sessions.
// Both are looked for in the program directory, then along the program's library path. A
// module that cannot be opened makes the first call that needs it throw ESslError.
//
// The interfaces carry no OpenSSL state across except opaque handles (SSL_CTX*, SSL*, X509*)
// for callers that link OpenSSL themselves. Nothing is thrown out of a module: a failure comes
// back as false or an error text.
#include <openssl/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace qor {

QOR_EXCEPTION(ESslError, Exception);  // OpenSSL is missing or refused to set something up

// --- libqorcrypto.so ---
enum TDigestKind : int { dkMd4, dkMd5, dkSha1 };

class ICryptoModule {
 public:
  virtual ~ICryptoModule() = default;
  // Digest of data; empty when the algorithm is not available (MD4 needs OpenSSL's legacy
  // provider, loaded into a library context of its own so TLS never negotiates with it).
  virtual std::string Digest(TDigestKind kind, std::string_view data) = 0;
  // HMAC (RFC 2104) of data keyed with key (an empty key is allowed); empty on failure.
  virtual std::string Hmac(TDigestKind kind, std::string_view key, std::string_view data) = 0;
  // One block of single DES in ECB mode: key and block are 8 bytes; empty on failure.
  virtual std::string DesEncryptBlock(std::string_view key8, std::string_view block8) = 0;
};

// --- libqorssl.so ---
// What a TLS operation needs next. Output: ciphertext waits in the session (TakeOutput) and must
// be written before the operation counts as done; AndRetry: call the operation again after that
// (after feeding input for WantInput).
enum TSslWant : int { swDone, swOutput, swOutputAndRetry, swInputAndRetry };

// Outcome of an operation besides TSslWant. A TLS error carries OpenSSL's error number.
enum TSslError : int { seNone, seTls, seClosed, seTruncated, seUnexpected };

class ISslSession {
 public:
  virtual ~ISslSession() = default;
  // See TSslStream::SetServerName; false with err set when OpenSSL refuses the name.
  virtual bool SetServerName(const std::string& host, bool isAddress, std::string& err) = 0;
  // Called for every certificate of the chain during the handshake with OpenSSL's verdict;
  // returns the verdict to use.
  virtual void SetVerifyHook(std::function<bool(X509* cert, int depth, bool ok)> hook) = 0;

  // The four operations over memory: ciphertext in through PutInput, out through TakeOutput.
  // bytes: plaintext read or written. On an error, code holds OpenSSL's error number for seTls.
  virtual TSslWant Handshake(TSslError& err, unsigned long& code) = 0;
  virtual TSslWant Read(void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                        unsigned long& code) = 0;
  virtual TSslWant Write(const void* data, std::size_t size, std::size_t& bytes, TSslError& err,
                         unsigned long& code) = 0;
  virtual TSslWant Shutdown(TSslError& err, unsigned long& code) = 0;
  // Ciphertext waiting to be sent: up to size bytes are moved into data.
  virtual std::size_t TakeOutput(char* data, std::size_t size) = 0;
  // Ciphertext received: returns how many bytes were taken (call again with the rest).
  virtual std::size_t PutInput(const char* data, std::size_t size) = 0;

  virtual SSL* Native() = 0;
  virtual X509* PeerCertificate() = 0;
  // "TLSv1.3, TLS_AES_256_GCM_SHA384 (256 bits), server certificate CN=localhost".
  virtual std::string Description() = 0;
  // The English reason of a failed handshake: the verification result when it failed, else
  // the TLS error (err/code as the operation returned them); "" when neither applies.
  virtual std::string FailureText(TSslError err, unsigned long code) = 0;
};

class ISslContext {
 public:
  virtual ~ISslContext() = default;
  virtual SSL_CTX* Native() = 0;
  // nullptr with err set when OpenSSL cannot make a session.
  virtual std::unique_ptr<ISslSession> NewSession(std::string& err) = 0;
};

// The settings of TSslContext; the module reads nothing from the environment itself.
struct TSslContextSettings {
  int VerifyDepth = 9;
  std::string TrustDir;   // hashed directories, ":"-separated
  std::string TrustFile;  // PEM file of further trusted roots, "" for none
};

class ISslModule {
 public:
  virtual ~ISslModule() = default;
  // nullptr with err set when the context cannot be made or the trust settings not loaded.
  virtual std::unique_ptr<ISslContext> NewContext(const TSslContextSettings& settings,
                                                  std::string& err) = 0;
  // OpenSSL's default trusted-root directory and the names of its environment overrides.
  virtual std::string DefaultCertDir() = 0;
  virtual std::string CertDirEnv() = 0;
  virtual std::string CertFileEnv() = 0;
  // The reason text of an OpenSSL error number.
  virtual std::string ErrorText(unsigned long code) = 0;
};

// The modules, opened on the first call (and kept until the process ends). Throw ESslError
// when the module or its OpenSSL libraries cannot be loaded.
ICryptoModule& CryptoModule();
ISslModule& SslModule();

}  // namespace qor

// Entry points of the modules (the names looked up after dlopen).
extern "C" {
qor::ICryptoModule* qor_crypto_module();
qor::ISslModule* qor_ssl_module();
}
