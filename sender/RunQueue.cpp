#include "sender/RunQueue.h"

#include <exception>

namespace qor {

bool TRunQueue::Keep(const TWriter& write, TQueueEntry entry, bool durable) {
  FError.clear();
  TQueueStore::TDraft draft;
  try {
    draft = FStore.NewDraft();
  } catch (const std::exception& e) {
    FError = e.what();
    return false;
  }
  if (!write(draft.MessagePath, FError)) {
    FStore.Discard(draft);
    return false;
  }
  entry.Id = draft.Id;
  if (entry.Created == 0) entry.Created = QueueNow();
  try {
    FStore.Commit(draft, entry, durable);
  } catch (const std::exception& e) {
    FStore.Discard(draft);
    FError = e.what();
    return false;
  }
  FEntry = std::move(entry);
  FLock = FStore.TryLock(FEntry.Id);
  return true;
}

void TRunQueue::DotSending() const {
  if (Active()) FStore.MarkDotSending(FEntry.Id);
}

void TRunQueue::Delivered() {
  if (!Active()) return;
  FStore.Remove(FEntry.Id);
  FLock = TQueueStore::TLock();
  FEntry = TQueueEntry();
}

std::string TRunQueue::Kept(TQueueState state, const std::string& reply) {
  if (!Active()) return {};
  FEntry.State = state;
  FEntry.LastReply = reply;
  ++FEntry.Attempts;
  FEntry.NextTry = QueueNow() + RetryDelay(FEntry.Attempts);
  try {
    FStore.Save(FEntry, true);
  } catch (const std::exception& e) {
    return std::string("The message could not be kept in the queue: ") + e.what();
  }
  std::string line = HowToSendAgain(FEntry.Id, state);
  FLock = TQueueStore::TLock();
  return line;
}

std::int64_t RetryDelay(int attempts) {
  std::int64_t delay = kFirstRetryDelay;
  for (int i = 1; i < attempts && delay < kLongestRetryDelay; ++i) delay *= 2;
  return delay < kLongestRetryDelay ? delay : kLongestRetryDelay;
}

std::string HowToSendAgain(const std::string& id, TQueueState state) {
  const std::string kept =
      "The message is kept in the queue as " + id + " (" + QueueStateName(state) + "): ";
  switch (state) {
    case qsDeferred:
      return kept + "\"qorSendM --flush\" sends it once it is due, \"qorSendM --flush --all\" now";
    case qsUncertain:
      return kept + "the server may have it; check before \"qorSendM --flush " + id + "\"";
    default: return kept + "mend the cause, then \"qorSendM --flush " + id + "\" sends it again";
  }
}

}  // namespace qor
