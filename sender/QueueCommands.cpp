#include "sender/QueueCommands.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>

#include "common/MailSettings.h"
#include "common/PasswordCommand.h"
#include "common/SettingsSchema.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "platform/SecretMemory.h"
#include "platform/Strings.h"
#include "platform/VisibleText.h"
#include "queue/QueueStore.h"
#include "sender/Connection.h"
#include "sender/PlainWords.h"
#include "sender/RunQueue.h"
#include "sender/ServerOverrides.h"
#include "smtp/SmtpSession.h"

namespace qor {

namespace {

void Say(std::FILE* out, const std::string& text) {
  PutVisibleLine(out, text);
}

std::string Age(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + "s";
  if (seconds < 7200) return std::to_string(seconds / 60) + "m";
  if (seconds < 172800) return std::to_string(seconds / 3600) + "h";
  return std::to_string(seconds / 86400) + "d";
}

std::string Join(const std::vector<std::string>& items) {
  std::string r;
  for (const std::string& i : items) r += (r.empty() ? "" : ",") + i;
  return r;
}

int ListQueue(const TQueueStore& store) {
  const std::vector<std::string> ids = store.Ids();
  if (ids.empty()) {
    Say(stdout, "The queue is empty (" + store.Dir() + ").");
    return 0;
  }
  const std::int64_t now = QueueNow();
  for (const std::string& id : ids) {
    TQueueEntry e;
    if (!store.Load(id, e)) continue;
    const std::string next = e.State != qsDeferred ? "-"
                             : e.NextTry <= now    ? "due"
                                                   : "in " + Age(e.NextTry - now);
    Say(stdout, id + " " + QueueStateName(e.State) + " " + Age(now - e.Created) + " " + next +
                    " from=" + e.Envelope.Sender + " to=" + Join(e.Envelope.Recipients) +
                    " subject=\"" + e.Subject + "\" reply=\"" + e.LastReply + "\"");
  }
  return 0;
}

int DropEntries(const TQueueStore& store, const std::vector<std::string>& ids) {
  int status = 0;
  for (const std::string& id : ids) {
    const TQueueStore::TLock lock = store.TryLock(id);
    if (!lock.Held()) {
      Say(stderr, "qorSendM: " + id + ": no such message, or in use by another run");
      status = 67;
      continue;
    }
    store.Remove(id);
    Say(stdout, id + " dropped");
  }
  return status;
}

// One flush: the chosen entries, locked, grouped by delivery settings.
class TFlush {
 public:
  TFlush(const TQueueStore& store, TQueuePolicy policy, bool quiet = false)
      : FStore(store), FPolicy(policy), FQuiet(quiet) {}
  int Run(const std::vector<std::string>& ids, bool all);

 private:
  struct TTaken {
    TQueueEntry Entry;
    TQueueStore::TLock Lock;
  };
  bool Chosen(TQueueEntry& e, bool named, bool all, std::int64_t now);
  void SendGroup(std::vector<TTaken*>& group);
  void Record(TTaken& t, int code, const std::string& reply, bool tried, bool dotSent);
  void Settle(TTaken& t, TQueueState state, const std::string& reply);

  const TQueueStore& FStore;
  TQueuePolicy FPolicy;
  int FStatus = 0;
  bool FQuiet;  // only what did not go well is said, on standard error
};

bool TFlush::Chosen(TQueueEntry& e, bool named, bool all, std::int64_t now) {
  if (e.State == qsSending || (e.State == qsDeferred && FStore.DotMarked(e.Id))) {
    // Its run or flush is gone (the lock was free): a final "." it sent and never heard back
    // about leaves the message possibly delivered.
    e.State = FStore.DotMarked(e.Id) ? qsUncertain : qsDeferred;
    FStore.Save(e, true);
  }
  if (named) return true;
  if (e.State != qsDeferred) {
    if (now - e.Created > FPolicy.QueueKeep) {
      FStore.Remove(e.Id);
      Say(stdout, e.Id + " removed: " + QueueStateName(e.State) + " for longer than QueueKeep");
    }
    return false;
  }
  if (all) return true;
  if (FPolicy.Retry <= 0 || e.NextTry > now) return false;
  if (now - e.Created > FPolicy.Retry) {
    TTaken expired{e, {}};
    Settle(expired, qsFailed, "not delivered within Retry: " + e.LastReply);
    return false;
  }
  return true;
}

void TFlush::Settle(TTaken& t, TQueueState state, const std::string& reply) {
  t.Entry.State = state;
  t.Entry.LastReply = reply;
  ++t.Entry.Attempts;
  t.Entry.NextTry = QueueNow() + RetryDelay(t.Entry.Attempts);
  FStore.Save(t.Entry, true);
  Say(FQuiet ? stderr : stdout, t.Entry.Id + " " + QueueStateName(state) + ": " + reply);
  if (FStatus == 0 || state == qsFailed) FStatus = state == qsDeferred ? 75 : 76;
}

void TFlush::Record(TTaken& t, int code, const std::string& reply, bool tried, bool dotSent) {
  if (code == 0) {
    FStore.Remove(t.Entry.Id);
    if (!FQuiet) Say(stdout, t.Entry.Id + " delivered: " + reply);
    return;
  }
  const bool connection = code >= 10000 || code == 426 || code == 421 || code == 454;
  if (tried && dotSent && (code >= 10000 || code == 426)) {
    Settle(t, qsUncertain, reply);
  } else if (!tried || connection || (code >= 400 && code < 500)) {
    Settle(t, qsDeferred, reply);
  } else {
    Settle(t, qsFailed, reply);
  }
}

void TFlush::SendGroup(std::vector<TTaken*>& group) {
  const TQueueEntry& first = group.front()->Entry;
  MailSettings s;
  std::string problem;
  try {
    s = ReadMailSettings(first.Config);
    // A file others could have written names no server and runs no command for this user.
    if (!s.Untrusted.empty()) throw EConfigUntrusted(s.Untrusted + ": refused, nothing sent");
    if (HoldsSecret(s)) KeepSecretsOutOfCoreDumps();
    const TOverrideResult r = ApplyServerOverrides(
        s,
        {first.Host, first.Port, first.Username, "", first.Auth, first.UseSSL == 1, first.SSLType});
    if (r.Refused) problem = "the message's server settings would send the password without TLS";
    if (problem.empty() && !Trim(s.PasswordCommand).empty() && s.Auth != 0)
      s.Password = RunPasswordCommand(s.PasswordCommand, s.Timeout);
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (!problem.empty()) {
    for (TTaken* t : group) Settle(*t, t->Entry.State, problem);
    return;
  }
  TSslHtmlSmtpCli client;
  TSslContext context;
  ConfigureConnection(client, context, s, static_cast<unsigned>(s.Timeout));
  std::vector<std::unique_ptr<TStoredMessage>> sources;
  std::vector<TSmtpSession::TOutgoing> out;
  for (TTaken* t : group) {
    sources.push_back(std::make_unique<TStoredMessage>(FStore.MessagePath(t->Entry.Id)));
    out.push_back({t->Entry.Envelope, sources.back().get()});
  }
  TSmtpSession session(client);
  bool done = false;
  std::size_t reported = 0;  // the message on the wire is the first not reported yet
  std::string told;          // the plain-words line, once per connection
  session.OnMessageDone = [&](std::size_t i, const TSmtpSession::TResult& r) {
    reported = i + 1;
    const std::string reply = r.Reply.empty() ? client.ErrorMessage() : r.Reply;
    Record(*group[i], r.Code, reply, r.Tried, r.DotSent);
    if (r.Code == 0) return;
    const std::string plain = PlainWords({client.RequestType(), r.Code, reply}, s);
    if (!plain.empty() && plain != told) Say(stderr, "qorSendM: " + plain);
    told = plain;
  };
  // Before the final "." leaves: a flush killed from then on leaves the message uncertain.
  client.OnCommand = [&](TComponent*, const std::string& command) {
    if (command == "." && reported < group.size()) FStore.MarkDotSending(group[reported]->Entry.Id);
  };
  session.OnDone = [&](int) { done = true; };
  try {
    session.Deliver(std::move(out));
  } catch (const std::exception& e) {
    for (TTaken* t : group) Settle(*t, qsDeferred, e.what());
    return;
  }
  auto& io = Application().Io();
  while (!done) {
    if (io.stopped()) io.restart();
    io.run_one();
  }
}

int TFlush::Run(const std::vector<std::string>& ids, bool all) {
  FStore.RemoveStaleDrafts(3600);
  const std::vector<std::string> chosen = ids.empty() ? FStore.Ids() : ids;
  const std::int64_t now = QueueNow();
  std::vector<std::unique_ptr<TTaken>> taken;
  for (const std::string& id : chosen) {
    TQueueStore::TLock lock = FStore.TryLock(id);
    if (!lock.Held()) {
      if (!ids.empty()) Say(stderr, "qorSendM: " + id + ": no such message, or in use");
      continue;
    }
    TQueueEntry e;
    if (!FStore.Load(id, e) || !Chosen(e, !ids.empty(), all, now)) continue;
    taken.push_back(std::make_unique<TTaken>(TTaken{std::move(e), std::move(lock)}));
  }
  std::map<std::string, std::vector<TTaken*>> groups;
  for (auto& t : taken) groups[t->Entry.ServerKey()].push_back(t.get());
  const std::size_t most =
      static_cast<std::size_t>(FPolicy.MaxPerConnection > 0 ? FPolicy.MaxPerConnection : 100);
  for (auto& [key, members] : groups) {
    for (std::size_t i = 0; i < members.size(); i += most) {
      std::vector<TTaken*> part(
          members.begin() + static_cast<std::ptrdiff_t>(i),
          members.begin() + static_cast<std::ptrdiff_t>(std::min(members.size(), i + most)));
      SendGroup(part);
    }
  }
  return FStatus;
}

}  // namespace

MailSettings DefaultSettings() {
  const std::string path = ResolveConfigPath(JoinPath(Layout().ConfigDir, kDefaultConfigName));
  const std::string readable = ReadableConfigFile(path);
  if (!FileExists(readable)) return MailSettings();
  return ReadMailSettings(readable);
}

namespace {

TQueuePolicy PolicyOf(const MailSettings& s) {
  TQueuePolicy p;
  p.Retry = std::max<std::int64_t>(DurationSeconds(s.Retry), 0);
  if (const std::int64_t keep = DurationSeconds(s.QueueKeep); keep >= 0) p.QueueKeep = keep;
  p.MaxPerConnection = s.MaxPerConnection;
  return p;
}

std::vector<std::string> IdsFrom(int argc, const char* const* argv, int first) {
  std::vector<std::string> ids;
  for (int i = first; i < argc; ++i)
    if (std::strcmp(argv[i], "--all") != 0) ids.emplace_back(argv[i]);
  return ids;
}

}  // namespace

int SendKeptNow(const std::vector<std::string>& ids) {
  const TQueueStore store(DefaultQueueDir());
  TFlush flush(store, PolicyOf(DefaultSettings()), true);
  return flush.Run(ids, false);
}

int ListKept() {
  return ListQueue(TQueueStore(DefaultQueueDir()));
}

int FlushAllKept() {
  const TQueueStore store(DefaultQueueDir());
  TFlush flush(store, PolicyOf(DefaultSettings()));
  return flush.Run({}, true);
}

bool RunQueueCommand(int argc, const char* const* argv, int& status) {
  if (argc < 2) return false;
  const std::string verb = argv[1];
  if (verb != "--queue" && verb != "--flush" && verb != "--drop") return false;
  const TQueueStore store(DefaultQueueDir());
  try {
    if (verb == "--queue") {
      status = ListQueue(store);
    } else if (verb == "--drop") {
      status = DropEntries(store, IdsFrom(argc, argv, 2));
    } else {
      bool all = false;
      for (int i = 2; i < argc; ++i) all = all || std::strcmp(argv[i], "--all") == 0;
      TFlush flush(store, PolicyOf(DefaultSettings()));
      status = flush.Run(IdsFrom(argc, argv, 2), all);
    }
  } catch (const std::exception& e) {
    Say(stderr, std::string("qorSendM: ") + e.what());
    status = 74;
  }
  return true;
}

}  // namespace qor
