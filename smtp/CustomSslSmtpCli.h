#pragma once
// TCustomSslSmtpCli: TLS for the SMTP client, implicit (from the first byte) or STARTTLS.
#include <functional>

#include "smtp/SslTypes.h"
#include "smtp/SyncSmtpCli.h"

namespace qor {

class TCustomSslSmtpCli : public TSyncSmtpCli {
 public:
  using TSslVerifyPeer = std::function<void(TComponent* Sender, bool& Ok)>;
  using TSslHandshakeDone =
      std::function<void(TComponent* Sender, std::uint16_t ErrCode, bool& Disconnect)>;

  using TSyncSmtpCli::TSyncSmtpCli;

  TSmtpSslType SslType = smtpTlsNone;
  TSslVerifyPeer OnSslVerifyPeer;
  TSslHandshakeDone OnSslHandshakeDone;

  void Connect() override;
  // STARTTLS, then the TLS handshake over the open connection.
  virtual void StartTls();

 protected:
  // Ends a request that cannot run in this build with 500 and the given reason.
  void RefuseRequest(TSmtpRequest RqType, const std::string& Why);
};

}  // namespace qor
