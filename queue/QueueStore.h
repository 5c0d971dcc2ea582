#pragma once
// The queue directory: one directory per kept message, named by its id, holding the message
// exactly as it goes to the server (message.eml) and what the queue knows of it (entry). An
// entry is built under a temporary name and renamed into place, so a run killed at any moment
// leaves either no entry or a whole one; one that must outlive its run is made durable (the
// files and the directories synced) before the run reports.
#include <cstdint>
#include <string>
#include <vector>

#include "queue/QueueEntry.h"

namespace qor {

class TQueueStore {
 public:
  explicit TQueueStore(std::string dir) : FDir(std::move(dir)) {}
  const std::string& Dir() const { return FDir; }

  // A message being kept: its directory under a temporary name, and where its bytes go.
  struct TDraft {
    std::string Id;
    std::string Dir;
    std::string MessagePath;
  };
  // Makes the queue directory (0700) when it is missing, and a draft in it. Throws EInOutError.
  TDraft NewDraft();
  // Writes the entry into the draft and renames the draft into place. Throws EInOutError.
  void Commit(const TDraft& draft, const TQueueEntry& entry, bool durable);
  void Discard(const TDraft& draft) const;

  // The ids of the whole entries, oldest first.
  std::vector<std::string> Ids() const;
  bool Load(const std::string& id, TQueueEntry& entry) const;
  // Rewrites an entry's record (temporary file, then rename) and clears its final-dot mark.
  // Throws EInOutError.
  void Save(const TQueueEntry& entry, bool durable) const;
  std::string MessagePath(const std::string& id) const;
  // Removes an entry whole; false when it is not there.
  bool Remove(const std::string& id) const;
  // Drafts left by runs that were killed while composing, older than maxAge seconds.
  void RemoveStaleDrafts(std::int64_t maxAge) const;

  // The final "." of the entry's message is about to leave: from now on the server may have it.
  void MarkDotSending(const std::string& id) const;
  bool DotMarked(const std::string& id) const;

  // A lock on one entry, held while a run or a flush sends it: two never send it at once.
  class TLock {
   public:
    TLock() = default;
    explicit TLock(int fd) : FFd(fd) {}
    TLock(TLock&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TLock& operator=(TLock&& other) noexcept;
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
    ~TLock();
    bool Held() const { return FFd >= 0; }

   private:
    int FFd = -1;
  };
  // The entry's lock, or one not Held when another process holds it or the entry is gone.
  TLock TryLock(const std::string& id) const;

 private:
  std::string EntryDir(const std::string& id) const { return FDir + "/" + id; }
  std::string FDir;
};

// The queue of this copy: $XDG_STATE_HOME/qoremail/queue/ when installed, queue/ in the program
// directory when portable.
std::string DefaultQueueDir();

// Seconds since the epoch.
std::int64_t QueueNow();

}  // namespace qor
