// The NTLM type 2 (challenge) decoder, and the type 3 answer built from whatever it accepts.
#include "FuzzSupport.h"
#include "smtp/Ntlm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor;
  TNtlmChallenge challenge;
  if (NtlmParseChallenge(fuzz::AsText(data, size), challenge))
    NtlmAuthenticateMessage(challenge, "user\xe9", "p\xe4ss word");
  return 0;
}
