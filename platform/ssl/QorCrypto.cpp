// libqorcrypto.so: the digests and the cipher of the login methods, over libcrypto. Opened by
// the program only when a login needs one (CramDigest, NTLM).
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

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

const EVP_MD* Md(TDigestKind kind) {
  switch (kind) {
    case dkMd4: return TLegacy::Get().Md4;
    case dkMd5: return EVP_md5();
    case dkSha1: return EVP_sha1();
  }
  return nullptr;
}

const unsigned char* Bytes(std::string_view s) {
  static const unsigned char kNone = 0;  // OpenSSL wants a valid pointer even for no bytes
  return s.empty() ? &kNone : reinterpret_cast<const unsigned char*>(s.data());
}

class TCrypto final : public ICryptoModule {
 public:
  std::string Digest(TDigestKind kind, std::string_view data) override {
    const EVP_MD* md = Md(kind);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!md || EVP_Digest(Bytes(data), data.size(), out, &len, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), len);
  }

  std::string Hmac(TDigestKind kind, std::string_view key, std::string_view data) override {
    const EVP_MD* md = Md(kind);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!md ||
        !HMAC(md, Bytes(key), static_cast<int>(key.size()), Bytes(data), data.size(), out, &len))
      return {};
    return std::string(reinterpret_cast<char*>(out), len);
  }

  std::string DesEncryptBlock(std::string_view key8, std::string_view block8) override {
    const EVP_CIPHER* des = TLegacy::Get().DesEcb;
    if (!des || key8.size() != 8 || block8.size() != 8) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char out[16];
    int len = 0;
    const bool ok = ctx && EVP_EncryptInit_ex2(ctx, des, Bytes(key8), nullptr, nullptr) &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                    EVP_EncryptUpdate(ctx, out, &len, Bytes(block8), 8) && len == 8;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::string(reinterpret_cast<char*>(out), 8) : std::string();
  }
};

}  // namespace
}  // namespace qor

extern "C" __attribute__((visibility("default"))) qor::ICryptoModule* qor_crypto_module() {
  static qor::TCrypto module;
  return &module;
}
