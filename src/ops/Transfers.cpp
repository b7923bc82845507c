// Transfers between accounts: the dispatch, the record, the reader and writer at once through a
// bounded pipe, and the removal of what was stored.
#include "ops/Transfers.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/SLOperation.h"
#include "accounts/SLQueue.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "ops/StoreTransfers.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark {

namespace {

Error transferError(const QString& text) { return Error(kSkylarkErrorDomain, 20003, text); }

// None for no folder, and for a folder whose account is not an AccountModel.
AccountModelPtr accountOf(const FolderPtr& folder) {
  return folder ? std::dynamic_pointer_cast<AccountModel>(folder->acc()) : nullptr;
}

bool cancelled(const OpModelPtr& op) { return op->status() == kOpStatusCancelled; }

// The reader's messages on their way to the writer: at most `budget` bytes wait (one message
// always may, however large), so the reader stays a little ahead and memory stays bounded.
class Pipe {
 public:
  explicit Pipe(qsizetype budget) : budget_(budget) {}
  // False once the writer stopped taking.
  bool push(TransferItem&& item) {
    // Blocks the reader while the item does not fit. With a budget of 10 bytes and 8 waiting, a
    // 5-byte item waits until the writer has popped enough; a 50-byte item passes as soon as the
    // queue is empty, or it would wait forever.
    std::unique_lock l(mutex_);
    room_.wait(l, [&] { return stopped_ || items_.empty() || bytes_ + item.raw.size() <= budget_; });
    if (stopped_) return false;
    // The size is added before the move, which leaves the item's bytes behind in the queue's copy.
    bytes_ += item.raw.size();
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }
  // The reader is done (with or without an error).
  void close() {
    // Closing does not drop what is queued: pop goes on handing it out and answers none only once
    // the queue is empty. So messages read before a read error are still stored.
    std::lock_guard l(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  // The writer stops taking: a waiting reader is let go.
  void stop() {
    // Unlike closing, this discards what is queued, and each later push answers false. It is
    // harmless after a normal end.
    std::lock_guard l(mutex_);
    stopped_ = true;
    items_.clear();
    bytes_ = 0;
    room_.notify_all();
  }
  // Waits until there is an item or there can be no more. None means the end, never "nothing yet",
  // so the writer may stop at the first one.
  std::optional<TransferItem> pop() {
    std::unique_lock l(mutex_);
    ready_.wait(l, [&] { return closed_ || stopped_ || !items_.empty(); });
    if (stopped_ || items_.empty()) return std::nullopt;
    TransferItem item = std::move(items_.front());
    items_.pop_front();
    bytes_ -= item.raw.size();
    room_.notify_all();
    return item;
  }

 private:
  const qsizetype budget_;
  std::mutex mutex_;
  // The reader waits on room_, the writer on ready_.
  std::condition_variable room_, ready_;
  std::deque<TransferItem> items_;
  // The sum of the raw sizes in items_; push, pop and stop each change both under the mutex.
  qsizetype bytes_ = 0;
  bool closed_ = false, stopped_ = false;
};

// One pooled operation of the account's pool, waited for; its final error.
Error runPooled(const AccountModelPtr& account, const std::function<void(CTCoreAccountImap&, const ConnectionPtr&)>& work) {
  // Blocks the calling thread until the pool is done with the operation. The pool may run the work
  // more than once on an error, so whatever must survive a new run belongs in the caller's
  // variables, outside the block.
  const std::shared_ptr<SLQueue> pool = account ? account->connQueue() : nullptr;
  if (!pool) return transferError(QStringLiteral("The account has no connections"));
  // The work is copied into the operation, but what it captured by reference is not; that holds
  // only because the call below waits for the end.
  const auto op = SLOperation::operation(kOpFetchRfc, [work](const ConnectionPtr& c) {
    auto* imap = dynamic_cast<CTCoreAccountImap*>(c.get());
    if (!imap) return c->setLastError(transferError(QStringLiteral("Not an IMAP connection")));
    work(*imap, c);
  });
  return pool->slBlockingOperationWith(op);
}

}  // namespace

// ---- Unbuilt ends ----

Error UnbuiltTransferEnd::Read(const AccountModelPtr&, const OpModelPtr&, const QList<TransferItem>&,
                               const std::function<bool(TransferItem&&)>&) {
  return transferError(QStringLiteral("Messages can't be read from %1 accounts yet").arg(kind_));
}

Error UnbuiltTransferEnd::Write(const AccountModelPtr&, const OpModelPtr&, const Next&, const Stored&, bool) {
  return transferError(QStringLiteral("Messages can't be stored into %1 accounts yet").arg(kind_));
}

// ---- IMAP ----

Error ImapTransferReader::Read(const AccountModelPtr& source, const OpModelPtr& op, const QList<TransferItem>& items,
                               const std::function<bool(TransferItem&&)>& take) {
  // Kept outside the block: a run the pool starts again goes on from here.
  qsizetype next = 0;
  // An error that another run would not cure. It is kept apart from the connection's last error,
  // so the pool is not told of it and has no cause to start the block again.
  Error own;
  bool stop = false;
  const Error pooled = runPooled(source, [&](CTCoreAccountImap& c, const ConnectionPtr& connection) {
    // The two flags are tested here as well, so a block started again after either was set fetches
    // nothing.
    for (; next < items.size() && !stop && own.ok(); ++next) {
      TransferItem item = items[next];
      const FolderPtr folder = item.set->folder();
      Error e;
      std::optional<QByteArray> data = c.FetchRfc(folder->name(), item.uid, &e);
      if (!e.ok()) {
        Const::Test([&] { return QStringLiteral("error rfc from %1 %2 %3").arg(source->mail(), folder->name(), e.description); });
        // Leaving by return skips the increment, so a new run fetches this same message again and
        // does not pass over it.
        return connection->setLastError(e);  // the pool may run the block again
      }
      if (!data || data->isEmpty()) {
        Const::Test([&] { return QStringLiteral("error rfc encoding from %1 %2").arg(source->mail(), folder->name()); });
        own = transferError(QStringLiteral("The server gave an empty message"));
        break;
      }
      item.raw = std::move(*data);
      // The item is gone after take. A refusal means the writer stopped; a cancel is noticed after
      // the message was handed on, so that one may still be stored.
      if (!take(std::move(item)) || cancelled(op)) stop = true;
    }
  });
  if (!own.ok()) return own;
  // A deliberate stop is not a read error: the writer's own error, or the cancelled status, tells
  // Run why it ended.
  return stop ? Error{} : pooled;
}

Error ImapTransferWriter::Write(const AccountModelPtr& target, const OpModelPtr& op, const Next& next, const Stored& stored,
                                bool lookFirst) {
  const FolderPtr folder = op->folderTo();
  if (!folder) return transferError(QStringLiteral("No target folder"));
  // Kept outside the block: the message in flight at an error, and whether to look for it.
  std::optional<TransferItem> inFlight;
  // Unset means the folder's ids are not known, which is different from an empty set, a folder
  // listed and found without any.
  std::optional<QSet<QString>> present;
  bool look = lookFirst, ended = false;
  qint64 appended = 0;
  return runPooled(target, [&](CTCoreAccountImap& c, const ConnectionPtr& connection) {
    while (!ended) {
      // Listed once and then kept up to date by the appends below; after a failed append it is
      // cleared, so the next run lists the folder afresh.
      if (look && !present) {
        Error e;
        present = c.FolderMessageIds(folder->name(), &e);
        if (!e.ok()) return connection->setLastError(e);
      }
      // A message left over from a failed run goes first. The pipe gives each item out once, so
      // pulling a new one here would lose it.
      if (!inFlight) inFlight = next();
      if (!inFlight) return void(ended = true);
      const QString id = inFlight->record ? CTCoreAccountImap::BareMessageId(inFlight->record->messageId()) : QString();
      // A message already in the folder skips the append but still counts as stored below, so its
      // source can leave on a move. One without a Message-ID can't be looked up and is appended.
      if (!(present && !id.isEmpty() && present->contains(id))) {
        Error e;
        // Stored as read, whatever its state in the source.
        c.AppendMessage(folder->name(), inFlight->raw, nullptr, &e, MCOMessageFlagSeen);
        if (!e.ok()) {
          Const::Test([&] { return QStringLiteral("error from %1 %2").arg(target->mail(), folder->name()); });
          // Whether the server stored it is unknown: a run again looks first.
          look = true;
          present.reset();
          return connection->setLastError(e);
        }
        if (present && !id.isEmpty()) present->insert(id);  // a duplicate in the list is appended once
      }
      ++appended;
      Const::Test([&] { return QStringLiteral("append to %1 %2 %3").arg(appended).arg(target->mail(), folder->name()); });
      // Reported before it is let go, and only after the server took it or already had it: this
      // call marks the uid as done, and that mark is what later allows the source to be removed.
      stored(*inFlight);
      inFlight.reset();
      if (cancelled(op)) ended = true;
    }
  });
}

// ---- The runner ----

TransferRunner::TransferRunner(std::weak_ptr<Operations> history, Ends ends) : history_(std::move(history)), ends_(std::move(ends)) {}

// Counts for ends chosen from now on; a run that already has its reader and writer keeps them.
void TransferRunner::setEnds(Ends ends) {
  std::lock_guard l(mutex_);
  ends_ = std::move(ends);
}

namespace {
// Only names the account in the error of an end that is not built; whatever is neither Exchange
// nor POP, no account included, reads "local".
QString kindName(const AccountModelPtr& account) {
  if (account && account->isExchange()) return QStringLiteral("Exchange");
  return account && account->isPopAccount() ? QStringLiteral("POP") : QStringLiteral("local");
}
}  // namespace

std::shared_ptr<TransferReader> TransferRunner::readerFor(const AccountModelPtr& account) const {
  {
    std::lock_guard l(mutex_);
    // A reader given from outside wins; none from it falls through to the built-in choice by kind.
    // The function is called with the runner's mutex held, so it must not call back into methods
    // that take it.
    if (auto r = ends_.reader ? ends_.reader(account) : nullptr) return r;
  }
  if (account && account->isImapAccount()) return std::make_shared<ImapTransferReader>();
  if (account && (account->isPopAccount() || account->isLocal())) return std::make_shared<StoreTransferReader>();
  return std::make_shared<UnbuiltTransferEnd>(kindName(account));
}

std::shared_ptr<TransferWriter> TransferRunner::writerFor(const AccountModelPtr& account) const {
  {
    std::lock_guard l(mutex_);
    // The same order as for readers: the given end first, then the kind. The store writer also
    // gets the history, through which it reaches the message list.
    if (auto w = ends_.writer ? ends_.writer(account) : nullptr) return w;
  }
  if (account && account->isImapAccount()) return std::make_shared<ImapTransferWriter>();
  if (account && (account->isPopAccount() || account->isLocal())) return std::make_shared<StoreTransferWriter>(history_);
  return std::make_shared<UnbuiltTransferEnd>(kindName(account));
}

void TransferRunner::background(std::function<void()> work) {
  {
    std::lock_guard l(mutex_);
    // Counted before the work is queued, not when it starts, so a waitIdle right after this call
    // already waits for it.
    ++running_;
  }
  std::weak_ptr<TransferRunner> weak = weak_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, work = std::move(work)] {
    const auto self = weak.lock();
    // Queued work does not keep the runner alive; if the runner is gone by then, the work is
    // dropped and nobody is left to wait for the count.
    if (!self) return;
    work();
    std::lock_guard l(self->mutex_);
    if (--self->running_ == 0) self->idle_.notify_all();
  });
}

void TransferRunner::waitIdle() {
  // Not to be called from background work: that work is itself counted, so it would wait for its
  // own end.
  std::unique_lock l(mutex_);
  idle_.wait(l, [&] { return running_ == 0; });
}

bool TransferRunner::idle() const {
  std::lock_guard l(mutex_);
  return running_ == 0;
}

void TransferRunner::TransferMessages(const QList<LightModelPtr>& records, const FolderPtr& folder, bool move) {
  const AccountModelPtr target = accountOf(folder);
  const auto history = history_.lock();
  if (!target || !history || records.isEmpty()) return;
  // By account, in the order first met.
  QList<AccountModelPtr> accounts;
  QHash<const AccountModel*, QList<LightModelPtr>> shares;
  for (const LightModelPtr& m : records) {
    const AccountModelPtr a = m ? std::dynamic_pointer_cast<AccountModel>(m->acc()) : nullptr;
    // A message without an account, or one that belongs to the aggregate, has no store to read
    // from and is left out.
    if (!a || a->isAll()) continue;
    // The hash keeps no order, so the list beside it remembers in which order accounts were met.
    if (!shares.contains(a.get())) accounts << a;
    shares[a.get()] << m;
  }
  for (const AccountModelPtr& source : accounts) {
    QList<LightModelPtr> share, local;
    // One account's share can hold both kinds, and they part here: composed messages go to the
    // engine even when the target is another account.
    for (const LightModelPtr& m : shares.value(source.get())) (m->isLocal() ? local : share) << m;
    // Locally composed messages take their own account's route (the outbox's transfer).
    if (!local.isEmpty()) {
      if (const auto engine = history->accountOperations(source)) {
        if (move) engine->MoveMessages(local, folder);
        else engine->CopyMessages(local, folder);
      }
    }
    if (share.isEmpty()) continue;
    // Within one account no bytes need to travel; the engine's own move or copy does it, and no
    // transfer record is made here.
    if (source->isEqualToAccount(*target)) {
      const auto engine = history->accountOperations(target);
      if (!engine) continue;
      if (move) engine->MoveMessages(share, folder);
      else engine->CopyMessages(share, folder);
      continue;
    }
    std::weak_ptr<TransferRunner> weak = weak_from_this();
    // One background run per source account, so each gets a record of its own that can be
    // cancelled or fail without the others.
    background([weak, share, source, folder, move] {
      if (const auto self = weak.lock()) self->TransferAccount(share, source, folder, move);
    });
  }
}

OpModelPtr TransferRunner::TransferAccount(const QList<LightModelPtr>& records, const AccountModelPtr& source,
                                           const FolderPtr& folder, bool move) {
  // The record exists before the first byte moves, so a run cut short leaves something to redo. A
  // failed run is still answered: the caller reads the outcome from the status.
  const OpModelPtr op = RecordAccount(records, source, folder, move);
  if (op) Run(op, false);
  return op;
}

// For a record just made by RecordAccount: nothing of it can be in the target yet, so the folder
// is not searched first.
void TransferRunner::Start(const OpModelPtr& op) { runLater(op, false); }

OpModelPtr TransferRunner::RecordAccount(const QList<LightModelPtr>& records, const AccountModelPtr& source,
                                         const FolderPtr& folder, bool move, bool undoable, qint64 ruleIdx) {
  const auto history = history_.lock();
  if (!history || !source || !folder) return nullptr;
  Const::Test([&] { return QStringLiteral("TransferMessages %1 %2 to %3 ").arg(source->mail()).arg(records.size()).arg(folder->name()); });
  // One set per source folder, in the order first met; a uid once per set.
  QList<FolderPtr> folders;
  QList<QList<LightModelPtr>> messages;
  QList<QList<qint64>> uids;
  QList<QSet<qint64>> seen;
  for (const LightModelPtr& m : records) {
    // One folder is taken per record given, even when the message lies in several; that folder is
    // where a move removes it from.
    const FolderPtr from = m ? m->RandomFolder() : nullptr;
    if (!from) continue;
    const qint64 uid = m->UidForFolderId(from->rowid());
    if (uid <= 0) continue;  // not (yet) on the server
    qsizetype at = -1;
    for (qsizetype i = 0; i < folders.size(); ++i) {
      if (folders[i]->isEqualToFolderModel(from)) at = i;
    }
    if (at < 0) {
      at = folders.size();
      folders << from;
      messages << QList<LightModelPtr>{};
      uids << QList<qint64>{};
      seen << QSet<qint64>{};
    }
    // With uids 5, 7 and 5 given for one folder, the set holds 5 and 7. Without this the message
    // would be stored twice.
    if (seen[at].contains(uid)) continue;  // a conversation's message given twice
    seen[at].insert(uid);
    // Messages and uids grow together: Run pairs them by index, so an entry in one without the
    // other would shift all that follow.
    messages[at] << m;
    uids[at] << uid;
  }
  QList<OpFoldersMessagesPtr> sets;
  for (qsizetype i = 0; i < folders.size(); ++i)
    sets << std::make_shared<OpFoldersMessages>(folders[i], std::move(messages[i]), std::move(uids[i]));
  // The first source folder names the record's account, so a record killed before its first
  // message was read is still found and redone after a restart.
  const OpModelPtr op = sets.isEmpty() ? nullptr
                                       : history->AddOperation(move ? kOpTypeTransfer : kOpTypeClone, sets, 0,
                                                               folders.first(), folder, false, undoable, ruleIdx);
  // Reached with no record when not one message had a folder and a uid, as well as when the
  // history gave none.
  if (!op) SystemLog(kLogWordError, QStringLiteral("TransferMessages Cannot schedule op"));
  return op;
}

// An earlier run may have stored a message and been cut off before marking it, so the target is
// searched before anything is appended.
void TransferRunner::Rerun(const OpModelPtr& op) { runLater(op, true); }

void TransferRunner::runLater(const OpModelPtr& op, bool lookFirst) {
  // Other kinds of operation are ignored, since Run would treat their sets as messages to carry
  // over.
  if (!op || (op->opType() != kOpTypeTransfer && op->opType() != kOpTypeClone)) return;
  std::weak_ptr<TransferRunner> weak = weak_from_this();
  // The record is held by the queued work, the runner only weakly.
  background([weak, op, lookFirst] {
    if (const auto self = weak.lock()) self->Run(op, lookFirst);
  });
}

void TransferRunner::Run(const OpModelPtr& op, bool lookFirst) {
  const auto history = history_.lock();
  if (!history || !op) return;
  {
    std::lock_guard l(mutex_);
    // A redo can arrive while the first run is still going; the second leaves at once, or both
    // would store the same messages. The raw pointer serves as the key because the caller's
    // reference keeps the record alive during the run.
    if (active_.contains(op.get())) return;
    active_.insert(op.get());
  }
  // Frees the record on each way out of Run; a return that missed it would block every later redo
  // of this record.
  struct Leave {
    TransferRunner* self;
    const OpModel* op;
    ~Leave() {
      std::lock_guard l(self->mutex_);
      self->active_.remove(op);
    }
  } leave{this, op.get()};

  const AccountModelPtr source = op->acc();
  const AccountModelPtr target = accountOf(op->folderTo());
  if (!source || !target) {
    // The account of either side can't be found, so there is nothing to read from or write to.
    history->UpdateOpStatus(op, kOpStatusFailed);
    return;
  }
  // What is left to store: a redo skips what an earlier run stored.
  QList<TransferItem> items;
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    if (set->invalid() || !set->folder()) continue;
    const QList<qint64>& uids = set->uids();
    const QList<LightModelPtr>& records = set->messages();
    // If uids 4, 5 and 6 were recorded and an earlier run stored 4, the items are 5 and 6. The
    // bytes stay empty here and are filled by the reader one message at a time.
    for (qsizetype i = 0; i < uids.size() && i < records.size(); ++i) {
      if (!set->isExecutedUid(uids[i])) items << TransferItem{set, uids[i], records[i], {}};
    }
  }
  if (!history->UpdateOpStatus(op, kOpStatusRunning)) return;  // cancelled meanwhile
  Error readError, writeError;
  // Empty when an earlier run stored everything but did not finish; the run then goes straight on
  // to the removal and the completion.
  if (!items.isEmpty()) {
    Pipe pipe(kPipeBytes);
    const std::shared_ptr<TransferReader> reader = readerFor(source);
    const std::shared_ptr<TransferWriter> writer = writerFor(target);
    // The reader gets a thread of its own while the writer works from this one, so fetching and
    // storing overlap. It captures locals by reference, which is why it must be joined before this
    // block ends.
    std::thread reading([&] {
      readError = reader->Read(source, op, items, [&](TransferItem&& item) { return pipe.push(std::move(item)); });
      // Needed after an error too, or the writer would wait for a next message that never comes.
      pipe.close();
    });
    writeError = writer->Write(
        target, op, [&] { return pipe.pop(); },
        [&](const TransferItem& item) {
          // Marked one at a time as each is stored, so after a failure halfway the record says
          // exactly which messages a redo may skip and which sources may leave.
          item.set->ExecutedMessagesByUid({item.uid});
          history->UpdatePartiaCount(op, op->partialCount() + 1);
        },
        lookFirst);
    // Must come before the join: a writer that gave up early can leave the reader waiting for
    // room, and the join would then never return.
    pipe.stop();
    reading.join();
  }
  // Read only after the join, since the other thread writes readError. Either error keeps all
  // sources in place, even those of messages already stored; a redo carries over the rest and then
  // removes them together. When both are set, the read error is the one logged.
  if (!readError.ok() || !writeError.ok()) {
    SystemLog(kLogWordError, QStringLiteral("Transfer %1 stopped: %2").arg(op->description(),
                                                                            (readError.ok() ? writeError : readError).description));
    history->UpdateOpStatus(op, kOpStatusFailed);
    return;
  }
  if (cancelled(op)) return;  // what was stored stays; nothing leaves the source
  // Done while the record is still running: a kill during the removal leaves it unfinished, and a
  // redo can take up the removal again. A clone keeps its sources.
  if (op->opType() == kOpTypeTransfer) removeSources(op, source);
  history->UpdateOpStatus(op, kOpStatusCompleted);
}

void TransferRunner::removeSources(const OpModelPtr& op, const AccountModelPtr& source) {
  const auto history = history_.lock();
  const auto engine = history ? history->accountOperations(source) : nullptr;
  // The sources go to their own account's Trash and are not deleted outright. Without a Trash or
  // an engine they stay where they are.
  const FolderPtr trash = source->HasFolderCheck(kFolderTrash);
  if (!engine || !trash) {
    SystemLog(kLogWordError, QStringLiteral("Transfer %1: no Trash to take the sources to").arg(op->description()));
    return;
  }
  // Per set, from its own folder, silently; what already left it (an earlier run) is skipped.
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    const FolderPtr from = set->folder();
    // Messages that were transferred out of the Trash itself have nowhere further to go.
    if (!from || from->isEqualToFolderModel(trash)) continue;
    QList<LightModelPtr> leaving;
    // Only messages marked as stored are considered, from this run or an earlier one. A uid above
    // zero shows that the message is still in the source folder.
    for (const LightModelPtr& m : set->executedMessages()) {
      if (m && m->UidForFolderId(from->rowid()) > 0) leaving << m;
    }
    if (!leaving.isEmpty()) engine->MoveMessages(leaving, from, trash, false);
  }
}

}  // namespace skylark
