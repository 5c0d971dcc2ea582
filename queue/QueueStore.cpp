/*
 * Keeps queued messages as directories and moves them through their life by renames, marker files
 * and locks. A caller takes a draft, writes the message to its path and commits it, which makes it
 * visible to Ids and Load. A sender then takes the entry's lock, sets the dot mark just before the
 * message's final "." and saves the outcome, which clears the mark, or removes the entry. The
 * store holds no state but the directory's path, so separate processes meet only through the file
 * system.
 */
#include "queue/QueueStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/Exception.h"
#include "platform/InstallLayout.h"

namespace qor {

namespace {

constexpr const char* kEntryFile = "entry";
constexpr const char* kMessageFile = "message.eml";
constexpr const char* kDotFile = "dot";
constexpr const char* kLockFile = "lock";
constexpr const char* kDraftPrefix = "tmp.";

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw EInOutError(what + " \"" + path + "\": " + std::strerror(errno));
}

// Takes a directory as well as a file: syncing a directory is what makes new or renamed names in
// it last.
void SyncPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes text to path through a temporary file beside it, so a reader never sees half of it.
void WriteWhole(const std::string& path, const std::string& text, bool durable) {
  // The temporary file lies in the same directory, so the rename stays within one file system and
  // replaces path in one step. Its name is fixed, which is why Discard and Remove also unlink
  // "entry.new".
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("Cannot create", temp);
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the data: if 4 of 10 bytes go out, the next round offers the
    // other 6 from offset 4.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      Fail("Cannot write", temp);
    }
    done += static_cast<std::size_t>(n);
  }
  if (durable) ::fsync(fd);
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) Fail("Cannot rename", temp);
}

std::string NewId() {
  // Sortable by time, unique by its random tail.
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // UTC, so that ids made in different time zones still sort together by time.
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
  unsigned char r[4] = {};
  if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    const auto p = static_cast<unsigned>(::getpid());
    std::memcpy(r, &p, sizeof r);
  }
  char id[64];
  std::snprintf(id, sizeof id, "%s-%02x%02x%02x%02x", stamp, r[0], r[1], r[2], r[3]);
  return id;
}

// Limits an id to one plain name below the queue directory: "", ".." and "a/b" are refused, and so
// are drafts, which are not entries yet.
bool IsId(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.rfind(kDraftPrefix, 0) != 0 &&
         name.find('/') == std::string::npos;
}

}  // namespace

std::int64_t QueueNow() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::string DefaultQueueDir() {
  const TInstallLayout& l = Layout();
  return (l.Installed() ? l.StateDir : l.ProgramDir) + "/queue";
}

TQueueStore::TDraft TQueueStore::NewDraft() {
  ForceUserDirectory(FDir);
  TDraft d;
  // mkdir fails if the name exists, so success means the draft belongs to this caller alone. Only
  // a name clash is retried, with a new id; other errors throw at once.
  for (int tries = 0; tries < 8; ++tries) {
    d.Id = NewId();
    d.Dir = FDir + "/" + kDraftPrefix + d.Id;
    if (::mkdir(d.Dir.c_str(), 0700) == 0) {
      d.MessagePath = d.Dir + "/" + kMessageFile;
      return d;
    }
    if (errno != EEXIST) Fail("Cannot create", d.Dir);
  }
  Fail("Cannot create", d.Dir);
}

// The entry's Id must equal the draft's: the directory takes its name from the draft, and Load
// refuses a record whose Id differs. For a durable entry the contents are synced before the rename
// and the queue directory after it, so that the final name does not reach the disk ahead of what
// it names.
void TQueueStore::Commit(const TDraft& draft, const TQueueEntry& entry, bool durable) {
  WriteWhole(draft.Dir + "/" + kEntryFile, entry.Serialize(), durable);
  if (durable) {
    SyncPath(draft.MessagePath);
    SyncPath(draft.Dir);
  }
  const std::string target = EntryDir(draft.Id);
  if (::rename(draft.Dir.c_str(), target.c_str()) != 0) Fail("Cannot rename", draft.Dir);
  if (durable) SyncPath(FDir);
}

void TQueueStore::Discard(const TDraft& draft) const {
  for (const char* f : {kEntryFile, kMessageFile, "entry.new"})
    ::unlink((draft.Dir + "/" + f).c_str());
  ::rmdir(draft.Dir.c_str());
}

std::vector<std::string> TQueueStore::Ids() const {
  std::vector<std::string> ids;
  DIR* d = ::opendir(FDir.c_str());
  if (!d) return ids;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st {};
    // A directory without a record, such as one left by a removal cut short, is not listed.
    if (IsId(name) && ::stat((EntryDir(name) + "/" + kEntryFile).c_str(), &st) == 0)
      ids.push_back(name);
  }
  ::closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool TQueueStore::Load(const std::string& id, TQueueEntry& entry) const {
  if (!IsId(id)) return false;
  std::ifstream in(EntryDir(id) + "/" + kEntryFile, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return TQueueEntry::Parse(text.str(), entry) && entry.Id == id;
}

// The mark is cleared only after the new record is in place. In the other order, a run killed in
// between would leave the old record and no sign that the server may have the message.
void TQueueStore::Save(const TQueueEntry& entry, bool durable) const {
  WriteWhole(EntryDir(entry.Id) + "/" + kEntryFile, entry.Serialize(), durable);
  // The record now tells how the last try ended; a mark left after it means a try that was
  // killed once its final "." had gone.
  ::unlink((EntryDir(entry.Id) + "/" + kDotFile).c_str());
  if (durable) SyncPath(EntryDir(entry.Id));
}

std::string TQueueStore::MessagePath(const std::string& id) const {
  return EntryDir(id) + "/" + kMessageFile;
}

bool TQueueStore::Remove(const std::string& id) const {
  if (!IsId(id)) return false;
  const std::string dir = EntryDir(id);
  // The record goes first: what remains of an entry killed half-way is no entry.
  const bool had = ::unlink((dir + "/" + kEntryFile).c_str()) == 0;
  for (const char* f : {kMessageFile, kDotFile, kLockFile, "entry.new"})
    ::unlink((dir + "/" + f).c_str());
  ::rmdir(dir.c_str());
  return had;
}

void TQueueStore::RemoveStaleDrafts(std::int64_t maxAge) const {
  DIR* d = ::opendir(FDir.c_str());
  if (!d) return;
  // Names are gathered first and deleted after the scan, so the directory does not change while it
  // is being read.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st {};
    if (name.rfind(kDraftPrefix, 0) == 0 && ::stat((FDir + "/" + name).c_str(), &st) == 0 &&
        QueueNow() - st.st_mtime > maxAge)
      stale.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : stale)
    Discard({"", FDir + "/" + name, FDir + "/" + name + "/" + kMessageFile});
}

void TQueueStore::MarkDotSending(const std::string& id) const {
  const int fd =
      ::open((EntryDir(id) + "/" + kDotFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

bool TQueueStore::DotMarked(const std::string& id) const {
  struct stat st {};
  return ::stat((EntryDir(id) + "/" + kDotFile).c_str(), &st) == 0;
}

TQueueStore::TLock& TQueueStore::TLock::operator=(TLock&& other) noexcept {
  // Without this check, assigning a lock to itself would close its descriptor and lose the lock.
  if (this != &other) {
    if (FFd >= 0) ::close(FFd);
    FFd = other.FFd;
    other.FFd = -1;
  }
  return *this;
}

TQueueStore::TLock::~TLock() {
  if (FFd >= 0) ::close(FFd);  // closing releases the lock
}

TQueueStore::TLock TQueueStore::TryLock(const std::string& id) const {
  if (!IsId(id)) return TLock();
  const int fd = ::open((EntryDir(id) + "/" + kLockFile).c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return TLock();
  // Does not wait: a busy entry gives a lock that is not Held. The kernel drops the lock when its
  // holder dies, so a leftover lock file blocks nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return TLock();
  }
  // Locked an entry that a flush removed meanwhile: no entry to send.
  struct stat st {};
  if (::stat((EntryDir(id) + "/" + kEntryFile).c_str(), &st) != 0) {
    ::close(fd);
    return TLock();
  }
  return TLock(fd);
}

}  // namespace qor
