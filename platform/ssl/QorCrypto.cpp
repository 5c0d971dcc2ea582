// libqorcrypto.so: the digests and the cipher of the login methods, over libcrypto. Opened by
// the program only when a login needs one (CramDigest, NTLM). Its face is the C table of
// SslModule.h.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <climits>
#include <cstring>

#include "platform/SslModule.h"

namespace qor {
namespace {

// MD4 and single DES live only in the legacy provider under OpenSSL 3. Loading it into the
// default library context would widen what TLS may negotiate, so they get a context of their
// own, made on their first use.
class TLegacy {
 public:
  TLegacy() {
    Ctx = OSSL_LIB_CTX_new();
    if (!Ctx) return;
    Legacy = OSSL_PROVIDER_load(Ctx, "legacy");
    Default = OSSL_PROVIDER_load(Ctx, "default");
    Md4 = EVP_MD_fetch(Ctx, "MD4", nullptr);
    DesEcb = EVP_CIPHER_fetch(Ctx, "DES-ECB", nullptr);
  }
  ~TLegacy() {
    EVP_MD_free(Md4);
    EVP_CIPHER_free(DesEcb);
    if (Default) OSSL_PROVIDER_unload(Default);
    if (Legacy) OSSL_PROVIDER_unload(Legacy);
    OSSL_LIB_CTX_free(Ctx);
  }
  static TLegacy& Get() {
    static TLegacy instance;
    return instance;
  }

  OSSL_LIB_CTX* Ctx = nullptr;
  OSSL_PROVIDER* Legacy = nullptr;
  OSSL_PROVIDER* Default = nullptr;
  EVP_MD* Md4 = nullptr;
  EVP_CIPHER* DesEcb = nullptr;
};

const EVP_MD* Md(int kind) {
  switch (kind) {
    case dkMd4: return TLegacy::Get().Md4;
    case dkMd5: return EVP_md5();
    case dkSha1: return EVP_sha1();
    default: return nullptr;
  }
}

const unsigned char* Bytes(const void* data, std::size_t len) {
  static const unsigned char kNone = 0;  // OpenSSL wants a valid pointer even for no bytes
  return len == 0 ? &kNone : static_cast<const unsigned char*>(data);
}

std::size_t Digest(int kind, const void* data, std::size_t len, unsigned char* out) {
  const EVP_MD* md = Md(kind);
  unsigned int n = 0;
  if (!md || EVP_MD_get_size(md) > QOR_MAX_DIGEST ||
      EVP_Digest(Bytes(data, len), len, out, &n, md, nullptr) != 1)
    return 0;
  return n;
}

std::size_t Hmac(int kind, const void* key, std::size_t keyLen, const void* data, std::size_t len,
                 unsigned char* out) {
  const EVP_MD* md = Md(kind);
  unsigned int n = 0;
  if (!md || EVP_MD_get_size(md) > QOR_MAX_DIGEST || keyLen > INT_MAX ||
      !HMAC(md, Bytes(key, keyLen), static_cast<int>(keyLen), Bytes(data, len), len, out, &n))
    return 0;
  return n;
}

int DesEncryptBlock(const unsigned char* key8, const unsigned char* in8, unsigned char* out8) {
  const EVP_CIPHER* des = TLegacy::Get().DesEcb;
  if (!des) return 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char out[16];
  int len = 0;
  const bool ok = ctx && EVP_EncryptInit_ex2(ctx, des, key8, nullptr, nullptr) &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) && EVP_EncryptUpdate(ctx, out, &len, in8, 8) &&
                  len == 8;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) std::memcpy(out8, out, 8);
  return ok ? 1 : 0;
}

const qor_crypto_api kApi = {sizeof(qor_crypto_api), &Digest, &Hmac, &DesEncryptBlock};

}  // namespace
}  // namespace qor

extern "C" __attribute__((visibility("default"))) const qor_crypto_api* qor_crypto_module() {
  return &qor::kApi;
}
