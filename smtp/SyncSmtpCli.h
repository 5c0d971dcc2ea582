#pragma once
// TSyncSmtpCli: adds the Timeout of the blocking request forms.
#include "smtp/SmtpCli.h"

namespace qor {

class TSyncSmtpCli : public TSmtpCli {
 public:
  using TSmtpCli::TSmtpCli;
  int Timeout = 15;  // seconds a blocking request may take
};

}  // namespace qor
