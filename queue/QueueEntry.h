#pragma once
// One kept message: what the queue knows of it besides its bytes. Never a password or a token:
// a resend takes the secret from the configuration again.
#include <cstdint>
#include <string>
#include <vector>

#include "smtp/MessageSource.h"

namespace qor {

enum TQueueState : std::uint8_t {
  qsSending,    // a run is sending it (or was killed while it did)
  qsDeferred,   // a temporary failure: sent again by a flush
  qsFailed,     // a permanent failure: kept for a fix and "--flush ID"
  qsUncertain,  // its final "." went out and no reply came: the server may have it
};

const char* QueueStateName(TQueueState state);

struct TQueueEntry {
  std::string Id;
  TQueueState State = qsSending;
  std::int64_t Created = 0;  // seconds since the epoch
  std::int64_t NextTry = 0;  // when a flush may send it; 0: now
  int Attempts = 0;
  std::string LastReply;  // the reply (or the client's reason) of the last try
  TMailEnvelope Envelope;
  std::string Subject;
  // The delivery settings: the configuration file in use and what the command file changed
  // for this message (empty: as configured).
  std::string Config;
  std::string Host, Port, Username;
  int Auth = -1, UseSSL = -1, SSLType = -1;

  // key=value lines; values are kept on one line each, control characters escaped.
  std::string Serialize() const;
  // False when text is not an entry (a key missing, a state unknown).
  static bool Parse(const std::string& text, TQueueEntry& entry);
  // The delivery settings as one text: entries with the same one share a connection.
  std::string ServerKey() const;
};

}  // namespace qor
