#include "platform/SslContext.h"

#include <cstdlib>

namespace qor {

TSslContext::TSslContext() = default;
TSslContext::~TSslContext() = default;

ISslContext& TSslContext::Impl() {
  if (FCtx) return *FCtx;
  ISslModule& ssl = SslModule();
  TSslContextSettings settings;
  settings.VerifyDepth = kSslVerifyDepth;
  const char* dir = std::getenv(ssl.CertDirEnv().c_str());
  settings.TrustDir = dir && *dir ? dir : ssl.DefaultCertDir();
  const char* file = std::getenv(ssl.CertFileEnv().c_str());
  settings.TrustFile = file ? file : "";
  std::string err;
  auto ctx = ssl.NewContext(settings, err);
  if (!ctx) throw ESslError(err);
  FTrustDir = settings.TrustDir;
  FTrustFile = settings.TrustFile;
  FCtx = std::move(ctx);
  return *FCtx;
}

}  // namespace qor
