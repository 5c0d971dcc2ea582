#include "smtp/SmtpSession.h"

#include <exception>

namespace qor {

void TSmtpSession::Deliver(std::vector<TOutgoing> messages) {
  FMessages = std::move(messages);
  FIndex = 0;
  FQuitting = false;
  FEndCode = 0;
  if (FMessages.empty()) {
    if (OnDone) OnDone(0);
    return;
  }
  FClient.OnRequestDone = [this](TComponent*, TSmtpRequest rq, std::uint16_t code) {
    if (FRunning) RequestDone(rq, code);
  };
  FRunning = true;
  try {
    FClient.Open();
  } catch (...) {
    FRunning = false;
    throw;
  }
}

bool TSmtpSession::EndsConnection(int code) {
  // 421 closes the channel (RFC 5321 3.8); 454 is a server that takes no more for now.
  return code == 421 || code == 454 || code >= 10000 || code == 426;
}

void TSmtpSession::RequestDone(TSmtpRequest rqType, std::uint16_t code) {
  if (FQuitting) {
    EndSession(FEndCode);
    return;
  }
  switch (rqType) {
    case smtpOpen:
      if (code == 0) {
        StartMessage();
        return;
      }
      FIndex = 0;
      EndMessage(code, false);
      return;
    case smtpMailFrom:
      if (code != 0) break;
      try {
        FClient.RcptTo();
      } catch (const std::exception&) {
        EndMessage(kSmtpErrClientFailure, false);
      }
      return;
    case smtpRcptTo:
      if (code != 0) break;
      try {
        FClient.Data();
      } catch (const std::exception&) {
        EndMessage(kSmtpErrClientFailure, false);
      }
      return;
    case smtpRset:
      if (code == 0) {
        StartMessage();
        return;
      }
      EndMessage(code, false);
      return;
    default: break;
  }
  EndMessage(code, code == 0 || !EndsConnection(code));
}

void TSmtpSession::StartMessage() {
  if (FIndex >= FMessages.size()) {
    EndSession(0);
    return;
  }
  const TOutgoing& m = FMessages[FIndex];
  FClient.FromName = m.Envelope.Sender;
  FClient.RcptName.Clear();
  for (const std::string& r : m.Envelope.Recipients) FClient.RcptName.Add(r);
  FClient.MessageSource = m.Source;
  try {
    FClient.MailFrom();
  } catch (const std::exception&) {
    EndMessage(kSmtpErrClientFailure, false);
  }
}

void TSmtpSession::EndMessage(int code, bool keepGoing) {
  if (FIndex < FMessages.size()) {
    TResult r;
    r.Tried = FClient.RequestType() != smtpOpen;
    r.Code = code;
    r.Reply = FClient.LastResponse();
    r.DotSent = FClient.RequestType() == smtpData && FClient.DataEndSent();
    if (OnMessageDone) OnMessageDone(FIndex, r);
    ++FIndex;
  }
  if (keepGoing && FClient.Connected()) {
    try {
      if (code != 0)
        FClient.Rset();
      else
        StartMessage();
      return;
    } catch (const std::exception&) {
      code = kSmtpErrClientFailure;
    }
  }
  // The rest were never tried: the connection is gone or will not take them.
  for (; FIndex < FMessages.size(); ++FIndex) {
    TResult r;
    r.Code = code;
    r.Reply = FClient.LastResponse();
    if (OnMessageDone) OnMessageDone(FIndex, r);
  }
  EndSession(code);
}

void TSmtpSession::EndSession(int code) {
  if (!FQuitting && FClient.Connected()) {
    FQuitting = true;
    FEndCode = code;
    try {
      FClient.Quit();
      return;
    } catch (const std::exception&) {
      FClient.Abort();
    }
  }
  FRunning = false;
  FQuitting = false;
  FClient.MessageSource = nullptr;
  if (OnDone) OnDone(code);
}

}  // namespace qor
