#pragma once
// The queue entry of one run: the message is kept before the connection is opened and removed
// only when the server has accepted its final "."; a run that does not deliver leaves it with
// the state its failure gives (deferred, failed, uncertain), made durable before the run ends.
#include <functional>
#include <memory>
#include <string>

#include "queue/QueueStore.h"

namespace qor {

class TRunQueue {
 public:
  // Writes the message to a path; false (Error says why) when it could not.
  using TWriter = std::function<bool(const std::string& path, std::string& error)>;

  explicit TRunQueue(std::string dir = DefaultQueueDir()) : FStore(std::move(dir)) {}

  // Keeps the message as entry (its Id is chosen here); durable for an entry that is to
  // outlive the run at once ("/QUEUE"). False, with Error set, when it cannot be kept.
  bool Keep(const TWriter& write, TQueueEntry entry, bool durable);
  bool Active() const { return !FEntry.Id.empty(); }
  const std::string& Id() const { return FEntry.Id; }
  const std::string& Error() const { return FError; }
  std::string MessagePath() const { return FStore.MessagePath(FEntry.Id); }

  // The final "." is about to leave.
  void DotSending() const;
  // The server accepted the message: the entry goes.
  void Delivered();
  // The try ended without delivery: the entry takes State and Reply and is made durable.
  // Returns the line that tells where the message is and how to send it again.
  std::string Kept(TQueueState state, const std::string& reply);

 private:
  TQueueStore FStore;
  TQueueStore::TLock FLock;
  TQueueEntry FEntry;
  std::string FError;
};

// The first wait before a deferred message is tried again, in seconds; it doubles up to an hour.
constexpr std::int64_t kFirstRetryDelay = 60;
constexpr std::int64_t kLongestRetryDelay = 3600;
std::int64_t RetryDelay(int attempts);

// How a user sends an entry in state again, as the log and standard error tell it.
std::string HowToSendAgain(const std::string& id, TQueueState state);

}  // namespace qor
