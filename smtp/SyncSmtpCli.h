#pragma once
// TSyncSmtpCli: blocking forms of the requests. Each starts its request and runs the event loop
// until the request has ended, then returns whether it ended with 0 (OnRequestDone is still
// posted as usual and comes later, from the loop). An operation that cannot start returns false
// at once, without waiting.
//
// A request that has not ended Timeout seconds after the start, or after the last body line
// produced (a long message does not time out while it flows), is aborted: the form returns
// false with ErrorMessage "426 Timeout" and StatusCode 426. With Timeout 0 it waits until the
// application terminates, which aborts it the same way.
#include <cstdint>
#include <functional>
#include <string>

#include "smtp/SmtpCli.h"

namespace qor {

class TSyncSmtpCli : public TSmtpCli {
 public:
  using TSmtpCli::TSmtpCli;

  int Timeout = 15;  // seconds

  bool ConnectSync();
  bool HeloSync();
  bool EhloSync();
  bool AuthSync();
  bool VrfySync();
  bool MailFromSync();
  bool RcptToSync();
  bool DataSync();
  bool QuitSync();
  bool RsetSync();
  bool AbortSync();
  bool OpenSync();
  bool MailSync();
  // Writes the message to fileName (created or overwritten) as DATA would send it, switching
  // SendMode to smtpToStream for the time of the request. Throws "SMTP component not ready"
  // unless State is smtpReady and "File name not specified" for an empty name.
  bool SendToFileSync(const std::string& fileName);
  // The blocking form of whatever request start starts (StartTls, CalcMsgSize and the like):
  // the code the request ended with, 0 when it succeeded. An exception of start reaches the
  // caller; with nothing started it returns at once, with the previous request's code.
  int RequestSync(const std::function<void()>& start);

 protected:
  // Runs the event loop until State is smtpReady or the deadline has passed.
  virtual bool WaitUntilReady();

 private:
  template <class Op>
  bool Sync(Op op);
};

}  // namespace qor
