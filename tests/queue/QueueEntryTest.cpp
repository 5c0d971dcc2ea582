// A queue entry's record and its store: what is written reads back as it was, whatever the
// message's texts hold, and an entry is there whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "queue/QueueStore.h"
#include "support/TempDir.h"

namespace qor::test {
namespace {

// The texts are chosen to upset a record kept as lines of keys: LastReply holds a line end, a
// backslash and a control byte, and the second line of Subject reads like a State key. If that
// line were taken for a key, State would not come back as qsUncertain.
TEST(QueueEntry, EveryFieldReadsBackWhateverItsTextHolds) {
  TQueueEntry e;
  e.Id = "20270104T120000-0a0b0c0d";
  e.State = qsUncertain;
  e.Created = 1799999999;
  e.NextTry = 1800000060;
  e.Attempts = 3;
  e.LastReply = "451 4.7.1 try\r\nRSET \\ later\x01";
  e.Envelope = {"robot@example.com", {"ann@example.com", "\"o'brien x\"@example.com"}};
  e.Subject = "Caf\xC3\xA9\nState=failed";
  e.Config = "/home/u/.config/qoremail/qorEmail.dat";
  e.Host = "mail.example.com";
  e.Port = "587";
  e.Auth = 2;
  e.UseSSL = 1;
  e.SSLType = 2;
  TQueueEntry back;
  ASSERT_TRUE(TQueueEntry::Parse(e.Serialize(), back));
  // Comparing the two serialised forms covers whatever Serialize writes; the fields checked by
  // name below show that the parsed values themselves are right.
  EXPECT_EQ(back.Serialize(), e.Serialize());
  EXPECT_EQ(back.Subject, e.Subject);
  EXPECT_EQ(back.State, qsUncertain);
  EXPECT_EQ(back.Envelope.Recipients, e.Envelope.Recipients);
  EXPECT_EQ(back.LastReply, e.LastReply);
}

// The texts are, in turn, empty, without a State, with a State no entry has, and without an Id.
TEST(QueueEntry, ARecordWithoutItsKeysOrWithAnUnknownStateIsNoEntry) {
  TQueueEntry e;
  for (const char* text :
       {"", "Id=x\nFrom=a@b\n", "Id=x\nState=lost\nFrom=a@b\n", "State=deferred\nFrom=a@b\n"})
    EXPECT_FALSE(TQueueEntry::Parse(text, e)) << text;
}

// Two stores share one directory, so an entry committed through writer has to be found by store on
// disk.
TEST(QueueStore, AnEntryIsThereWholeOrNotAtAllAndItsLockKeepsOthersOut) {
  const TempDir dir{"qor_queue"};
  const TQueueStore store((dir.path / "queue").string());
  TQueueStore writer((dir.path / "queue").string());
  TQueueStore::TDraft d = writer.NewDraft();
  // The unnamed stream closes at the end of this statement, so the message is complete on disk
  // before Commit.
  std::ofstream(d.MessagePath, std::ios::binary) << "Subject: x\r\n\r\nx\r\n";
  EXPECT_TRUE(store.Ids().empty()) << "a draft is no entry";
  TQueueEntry e;
  e.Envelope = {"a@example.com", {"b@example.com"}};
  e.State = qsDeferred;
  e.Id = d.Id;
  writer.Commit(d, e, true);
  ASSERT_EQ(store.Ids(), std::vector<std::string>{d.Id});
  TQueueEntry back;
  ASSERT_TRUE(store.Load(d.Id, back));
  EXPECT_EQ(back.Envelope.Recipients, e.Envelope.Recipients);
  {
    // The inner block sets how long the lock lives: leaving it destroys held and frees the entry.
    const TQueueStore::TLock held = store.TryLock(d.Id);
    ASSERT_TRUE(held.Held());
    EXPECT_FALSE(store.TryLock(d.Id).Held()) << "a second lock while one is held";
  }
  EXPECT_TRUE(store.TryLock(d.Id).Held()) << "released with its holder";
  EXPECT_FALSE(store.DotMarked(d.Id));
  store.MarkDotSending(d.Id);
  EXPECT_TRUE(store.DotMarked(d.Id));
  EXPECT_TRUE(store.Remove(d.Id));
  EXPECT_TRUE(store.Ids().empty());
  EXPECT_FALSE(store.TryLock(d.Id).Held()) << "no lock on an entry that is gone";
  // None of these can be an entry's Id; the first would lead out of the queue directory.
  for (const char* bad : {"../queue", "", "tmp.x", ".hidden"})
    EXPECT_FALSE(store.Load(bad, back)) << bad;
}

}  // namespace
}  // namespace qor::test
