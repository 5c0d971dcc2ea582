#pragma once
// Looking after the queue from the command line:
//   qorSendM --queue            one line per kept message: id, state, age, next try, from,
//                               recipients, subject, last reply
//   qorSendM --flush            sends every due deferred message (the timer's command)
//   qorSendM --flush --all      sends every deferred message now
//   qorSendM --flush ID...      sends those messages now, failed and uncertain ones included
//   qorSendM --drop ID...       removes them
// A flush groups the messages by their delivery settings and sends each group over one
// connection, at most MaxPerConnection messages each. A message in use by another run or flush
// is passed over: two never send one message twice.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qor {

// The queue's own settings.
struct TQueuePolicy {
  std::int64_t Retry = 0;  // seconds a deferred message is tried again; 0: only when asked
  std::int64_t QueueKeep = std::int64_t{30} * 24 * 3600;  // failed and uncertain older ones go
  int MaxPerConnection = 100;
};

// True when argv asks for one of the commands above; Status is then the exit status.
bool RunQueueCommand(int argc, const char* const* argv, int& status);

// For the sendmail interface: sends the named messages now, saying only what did not go well
// (0 delivered, 75 kept for later, 76 failed); lists the queue; flushes every deferred message.
int SendKeptNow(const std::vector<std::string>& ids);
int ListKept();
int FlushAllKept();

// The configuration a queue command reads: the user's own, or the system one.
struct MailSettings;
MailSettings DefaultSettings();

}  // namespace qor
