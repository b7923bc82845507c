// The POP3 account object: its folder set, its message files, its check on the inbox timer, the
// tombstones of messages deleted for good, and the operations that complete in the store.
#include "backends/pop_local/PopAccount.h"

#include <QDateTime>

#include <chrono>

#include "accounts/AccountServices.h"
#include "accounts/CTCoreAccountPop.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/PopDownload.h"
#include "backends/pop_local/PopLedger.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "backends/pop_local/PopRebuild.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/MessageIntake.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {

// The POP folder set, in the order built; Spam is kept but not selectable.
const StoreFolderTemplate kPopFolders[] = {
    {"Inbox", kFolderInbox, true},   {"Important", kFolderImportant, true}, {"Sent Mail", kFolderSentMail, true},
    {"Starred", kFolderStarred, true}, {"Drafts", kFolderDrafts, true},       {"Archive", kFolderArchive, true},
    {"Trash", kFolderTrash, true},   {"Spam", kFolderSpam, false},
};

std::shared_ptr<PopAccount> popSelf(const std::weak_ptr<AccountModel>& weak) {
  return std::dynamic_pointer_cast<PopAccount>(weak.lock());
}

}  // namespace

void PopAccount::Install(const InstallKey& key, std::shared_ptr<PopNeighbours> neighbours) {
  AccountModel::RegisterKind(key, AccountKind::Pop, [neighbours] { return std::make_shared<PopAccount>(neighbours); });
}

void PopAccount::Uninstall(const InstallKey& key) { AccountModel::RegisterKind(key, AccountKind::Pop, nullptr); }

PopAccount::PopAccount(std::shared_ptr<PopNeighbours> neighbours)
    : neighbours_(std::move(neighbours)),
      updateQueue_(SerialQueue::create(QStringLiteral("pop.update"), QueuePriority::Background)),
      localQueue_(SerialQueue::create(QStringLiteral("pop.local"), QueuePriority::Background)),
      rebuildQueue_(SerialQueue::create(QStringLiteral("pop.rebuild"), QueuePriority::Background)),
      rebuildProgress_(std::make_shared<PopRebuildProgress>()) {}

PopAccount::~PopAccount() { StopUpdate(); }

qint64 PopAccount::now() const { return QDateTime::currentSecsSinceEpoch(); }

// ---- Store ----

void PopAccount::CreateDirs() {
  AccountModel::CreateDirs();
  if (accountPath().isEmpty()) return;
  std::lock_guard l(mutex_);
  if (!files_) files_ = std::make_shared<PopMessageFiles>(accountPath() + QStringLiteral("/Rfc"));
}

std::shared_ptr<PopMessageFiles> PopAccount::files() const {
  std::lock_guard l(mutex_);
  return files_;
}

std::shared_ptr<PopFileStore> PopAccount::popFiles() { return files(); }

std::optional<QByteArray> PopAccount::GetRfcLm(const LightModel& lm) {
  const auto f = files();
  return f ? f->GetRfcLm(lm) : std::nullopt;
}

// What a kill left: staged files placed or removed, and, after a pass that did not end, rows of
// the ledger whose message is neither here nor in a file forgotten, so the next pass fetches it;
// a record whose file alone is gone has its bytes fetched again by its id.
void PopAccount::recoverOnce() {
  if (recovered_.exchange(true)) return;
  const auto f = files();
  const AccountStorePtr s = store();
  const DbQuillPtr data = s ? s->dbData() : nullptr;
  if (!f || !data) return;
  QHash<QString, PopLedgerRow> rows;
  data->inDatabase([&](DbConnection* db) {
    if (!db) return;
    (void)PopLedger::ensure(*db);  // a failure shows in the load below
    rows = PopLedger::load(*db);
  });
  QHash<QString, qint64> known;
  for (const PopLedgerRow& r : rows) {
    if (r.state == PopLedgerRow::Stored) known.insert(r.uidl, r.rowid);
  }
  const QList<qint64> placed = f->recoverStaged(known);
  if (!placed.isEmpty()) SystemLog(kLogWordDebug, QStringLiteral("%1: %2 staged messages placed").arg(mail()).arg(placed.size()));
  // A placed file gets the metadata its placing would have written (server id, folders, flags),
  // which a rebuild from the files reads; a record not in memory is added again below, and its
  // adding writes them.
  writeMetaOf(placed);
  if (!f->dirty() && placed.isEmpty()) return;
  QStringList forget;
  QHash<QString, qint64> lost;
  QList<LightModelPtr> readd;
  const FolderPtr inbox = GetStandardFolder(kFolderInbox);
  for (const PopLedgerRow& r : rows) {
    if (r.state != PopLedgerRow::Stored) continue;
    const bool inMemory = LightMessageForRowId(r.rowid) != nullptr;
    const bool onDisk = f->hasFile(r.rowid);
    if (onDisk && !inMemory) {
      // Data.db had committed, the Message rows had not: the bytes are here, the rows again.
      LightModel probe;
      probe.setRowid(r.rowid);
      if (const auto bytes = f->GetRfcLm(probe)) {
        if (LightModelPtr m = LightModel::initWitCore2Message(*bytes, r.uidl, shared_from_this())) readd << m;
      }
    } else if (!onDisk && inMemory) {
      // The record stands (in whatever folder the user put it) and keeps its ledger row, so
      // leave-on-server still counts from the first download: only the bytes come again.
      lost.insert(r.uidl, r.rowid);
    } else if (!onDisk) {
      forget << r.uidl;
    }
  }
  if (!lost.isEmpty()) {
    SystemLog(kLogWordError, QStringLiteral("%1: %2 stored messages have no file; fetched again").arg(mail()).arg(lost.size()));
    std::lock_guard l(mutex_);
    lostFiles_.insert(lost);
  }
  if (!forget.isEmpty()) {
    data->inDatabase([&](DbConnection* db) {
      if (db) (void)PopLedger::remove(*db, forget);  // a row left is tried again at the next start
    });
  }
  if (!readd.isEmpty() && inbox && messages()) (void)messages()->intake().AddMessagesDb(readd, inbox, true);
}

void PopAccount::writeMetaOf(const QList<qint64>& rowids) {
  const auto f = files();
  if (!f) return;
  int unwritten = 0;
  for (const qint64 rowid : rowids)
    if (const LightModelPtr m = LightMessageForRowId(rowid)) unwritten += f->UpdateFolderUidsLm(m) ? 0 : 1;
  if (unwritten > 0)
    SystemLog(kLogWordError, QStringLiteral("%1: the metadata of %2 placed messages could not be written").arg(mail()).arg(unwritten));
}

QHash<QString, qint64> PopAccount::lostFiles() const {
  std::lock_guard l(mutex_);
  return lostFiles_;
}

void PopAccount::fileFound(const QString& uidl) {
  std::lock_guard l(mutex_);
  lostFiles_.remove(uidl);
}

void PopAccount::keepUnrecorded(const QString& uidl, qint64 rowid) {
  if (uidl.isEmpty() || rowid <= 0) return;
  std::lock_guard l(mutex_);
  unrecorded_.insert(uidl, rowid);
}

QHash<QString, qint64> PopAccount::unrecorded() const {
  std::lock_guard l(mutex_);
  return unrecorded_;
}

void PopAccount::recorded(const QString& uidl) {
  std::lock_guard l(mutex_);
  unrecorded_.remove(uidl);
}

// ---- Folders ----

void PopAccount::UpdateAccFolders() {
  AccountModel::UpdateAccFolders();
  LocalAccount::MakeStandardFolders(*this, kPopFolders, std::size(kPopFolders));
}

FolderPtr PopAccount::CreateFolder(const QString& name, const FolderPtr& parent) {
  return LocalAccount::CreateFolderIn(*this, name, parent);
}

void PopAccount::rewritePropertyLists(const QList<LightModelPtr>& messages) {
  if (messages.isEmpty()) return;
  std::weak_ptr<AccountModel> weak = weak_from_this();
  // Ten thousand small files: on the account's own queue, whoever renamed or deleted.
  localQueue_->async([weak, messages] {
    const auto self = popSelf(weak);
    const auto f = self ? self->files() : nullptr;
    if (!f) return;
    int failed = 0;
    for (const LightModelPtr& m : messages) {
      if (m && !f->UpdateFolderUidsLm(m)) ++failed;
    }
    // The records hold the truth; a later change of the message writes its list again.
    if (failed > 0) SystemLog(kLogWordError, QStringLiteral("%1: %2 property lists not rewritten").arg(self->mail()).arg(failed));
  });
}

void PopAccount::flushFiles() {
  localQueue_->sync([] {});
}

bool PopAccount::UpdateFolder(const FolderPtr& folder, const QString& name) {
  QList<LightModelPtr> touched;
  if (!LocalAccount::RenameFolderTree(*this, folder, name, &touched)) return false;
  rewritePropertyLists(touched);
  return true;
}

bool PopAccount::DeleteFolder(const FolderPtr& folder) {
  QList<LightModelPtr> touched;
  const bool ok = LocalAccount::DeleteFolderTree(*this, folder, &touched);
  rewritePropertyLists(touched);
  return ok;
}

// ---- Update cycle ----

void PopAccount::StartUpdate() {
  AccountModel::StartUpdate();
  if (isAll()) return;
  const qint64 every = settings().inboxRefreshTimex;
  std::lock_guard l(mutex_);
  if (inboxTimer_) return;
  std::weak_ptr<AccountModel> weak = weak_from_this();
  DispatchTimerOptions options;
  options.fireAtOnce = true;
  options.clock = AccountServices::shared()->clock;
  inboxTimer_ = DispatchTimer::start(std::chrono::seconds(every > 0 ? every : 60), updateQueue_, [weak] {
    const auto self = popSelf(weak);
    // The firing runs on the update queue already: the check runs here, not through UpdatePop.
    if (!self || !self->GoOn() || self->settings().inboxRefreshTimex == 0) return;
    self->UpdatePopHere();
  }, options);
}

void PopAccount::StopUpdate() {
  std::shared_ptr<DispatchTimer> timer;
  {
    std::lock_guard l(mutex_);
    timer.swap(inboxTimer_);
  }
  if (timer) timer->cancel();
}

PopPassReport PopAccount::lastCheck() const {
  std::lock_guard l(mutex_);
  return lastCheck_;
}

PopPassReport PopAccount::UpdatePop() {
  PopPassReport report;
  updateQueue_->sync([&] { report = UpdatePopHere(); });
  return report;
}

PopPassReport PopAccount::UpdatePopHere() {
  PopPassReport sum, last;
  const FolderPtr inbox = GetStandardFolder(kFolderInbox);
  const auto f = files();
  if (!inbox || !f || !storeOpen()) {
    sum.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The account's store is not open"));
    return sum;
  }
  // Known ids are told by the ledger, but the records they name must be in memory before a
  // pass may add to the Inbox: the check comes again once the load ended.
  if (!loaded()) {
    if (!checkAfterLoad_.exchange(true)) {
      std::weak_ptr<AccountModel> weak = weak_from_this();
      whenLoaded([weak] {
        const auto self = popSelf(weak);
        if (!self) return;
        self->updateQueue_->async([weak] {
          if (const auto again = popSelf(weak); again && again->GoOn()) (void)again->UpdatePopHere();  // reported by the check
        });
      });
    }
    return sum;
  }
  // A rebuild under way, or one a kill cut short, comes first: until it ends the ledger is not
  // whole, and a pass would fetch the server's copies again.
  if (rebuilding_.load()) {
    sum.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The account is being rebuilt"));
    return sum;
  }
  if (PopRebuild::journalStands(accountPath())) {
    LaunchRebuild();
    sum.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The account is being rebuilt"));
    return sum;
  }
  recoverOnce();
  f->setDirty(true);
  // Passes go on while one stores something; a pass that stores nothing ends the check, so a
  // message that always fails never holds the queue.
  for (int pass = 0; pass < 1000; ++pass) {
    const ConnectionPtr made = CTCoreAccountBase::AccountWithAccount(shared_from_this(), 0, 60, QStringLiteral("pop"));
    const auto connection = std::dynamic_pointer_cast<CTCoreAccountPop>(made);
    if (!connection) {
      last.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no POP connection"));
      break;
    }
    last = PopDownload(*this, *connection).run();
    sum.listed = last.listed;
    sum.known = last.known;
    sum.downloaded += last.downloaded;
    sum.deleted += last.deleted;
    sum.failed += last.failed;
    sum.refetched += last.refetched;
    sum.parked = last.parked;
    sum.error = last.error;
    if (last.error || last.downloaded == 0) break;
  }
  if (sum.error.ok()) f->setDirty(false);
  SystemLog(kLogWordDebug, QStringLiteral("%1: %2 known, %3 downloaded").arg(mail()).arg(sum.known).arg(sum.downloaded));
  if (sum.error) SystemLog(kLogWordError, QStringLiteral("UpdatePop Err %1").arg(sum.error.description));
  if (sum.parked == 0 && sum.error) {
    addInError(sum.error);
  } else if (sum.parked > 0) {
    // Named in the account's status until it comes or leaves the server.
    QVariantMap info;
    info.insert(AccountModel::kErrorStandsAloneKey, true);
    directlyInError(Error(kSkylarkErrorDomain, 1,
                          sum.parked == 1 ? QStringLiteral("1 message could not be downloaded from the server")
                                          : QStringLiteral("%1 messages could not be downloaded from the server").arg(sum.parked),
                          info));
  } else {
    resetInError();
  }
  inbox->UpdateUnread();
  {
    std::lock_guard l(mutex_);
    lastCheck_ = sum;
  }
  ++checks_;
  return sum;
}

void PopAccount::RefreshMails(const FolderPtr& folder) {
  if (!folder) return;
  if (folder->standardFolderid() == kFolderInbox) (void)UpdatePop();  // the check reports its own errors
  folder->UpdateUnread();
}

// ---- Rebuild ----

void PopAccount::LaunchRebuild(std::function<void(const PopRebuildReport&)> done) {
  std::weak_ptr<AccountModel> weak = weak_from_this();
  rebuildQueue_->async([weak, done = std::move(done)] {
    const auto self = popSelf(weak);
    if (!self) return;
    const PopRebuildReport report = self->rebuildHere();
    if (done) done(report);
  });
}

PopRebuildReport PopAccount::lastRebuild() const {
  std::lock_guard l(mutex_);
  return lastRebuild_;
}

PopRebuildReport PopAccount::Rebuild() {
  PopRebuildReport report;
  rebuildQueue_->sync([&] { report = rebuildHere(); });
  return report;
}

PopRebuildReport PopAccount::rebuildHere() {
  PopRebuildReport report;
  bool idle = false;
  if (!rebuilding_.compare_exchange_strong(idle, true)) return report;  // `ran` false
  rebuildProgress_->running = true;
  // The pass under way ends first (the next ones end at once), then the file writes queued.
  updateQueue_->sync([] {});
  localQueue_->sync([] {});
  report = PopRebuild(std::static_pointer_cast<PopAccount>(shared_from_this()), rebuildProgress_).run();
  if (report.error) SystemLog(kLogWordError, QStringLiteral("[%1] Rebuild %2").arg(mail(), report.error.description));
  if (!report.error && storeOpen()) {
    // Ledger rows of messages that did not come back: a copy still on the server comes again.
    if (const DbQuillPtr data = store() ? store()->dbData() : nullptr)
      data->inDatabase([](DbConnection* db) {
        if (db) (void)db->executeUpdate(QStringLiteral("delete from PopUidl where state = 0 and rowid <= 0"));  // kept rows are only fetched later
      });
    recovered_ = true;  // the new store has nothing staged or lost
  }
  {
    std::lock_guard l(mutex_);
    lastRebuild_ = report;
  }
  rebuildProgress_->running = false;
  rebuilding_ = false;
  SystemLog(kLogWordDebug, QStringLiteral("[%1] Rebuild End %2").arg(mail(), report.lastLine()));
  return report;
}

// ---- Deletion for good ----

void PopAccount::CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) {
  const QList<LightModelPtr> gone = LocalAccount::Unclaimed(messages, folder);
  if (gone.isEmpty()) return;
  std::weak_ptr<AccountModel> weak = weak_from_this();
  localQueue_->async([weak, gone] {
    const auto self = popSelf(weak);
    if (!self || !self->store()) return;
    const DbQuillPtr data = self->store()->dbData();
    const qint64 now = self->now();
    // The tombstone first: once the record is gone, only it stops the next pass from fetching
    // the message again.
    QList<LightModelPtr> recorded;
    data->inDatabase([&](DbConnection* db) {
      if (!db) return;
      (void)PopLedger::ensure(*db);  // a failure shows in the inserts
      for (const LightModelPtr& m : gone) {
        if (PopLedger::recordTombstone(*db, m->messageId(), m->rowid(), now)) recorded << m;
      }
    });
    const MessageStorePtr store = self->messages();
    for (const LightModelPtr& m : recorded) {
      if (store && !store->rows().DeleteMessageAndBodyForMessage(m))
        SystemLog(kLogWordError, QStringLiteral("DeleteMessageAndBodyForMessage %1").arg(m->rowid()));
    }
    if (self->neighbours()) self->neighbours()->ReloadMessages(recorded);
  });
}

void PopAccount::flushDeletions() { flushFiles(); }

// ---- Sent copies ----

Error PopAccount::storeSentCopy(const QByteArray& bytes, const QString& messageId, LightModelPtr* stored) {
  const FolderPtr sent = GetStandardFolder(kFolderSentMail);
  const MessageStorePtr store = messages();
  const auto f = files();
  if (!sent || !store || !f || !storeOpen()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The account's store is not open"));
  if (bytes.isEmpty() || messageId.isEmpty()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The sent message has no bytes or no Message-ID"));
  if (holdsSentCopy(messageId)) return {};  // an earlier try stored it and its answer was lost
  const LightModelPtr record = LightModel::initWitCore2Message(bytes, messageId, shared_from_this());
  if (!record) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The sent message could not be read"));
  const MessageIntake::Result result = store->intake().AddMessagesDb({record}, sent, true);
  const bool listed = result.inserted.contains(record) || result.updated.contains(record);
  if (!listed || record->rowid() <= 0 || !f->hasFile(record->rowid())) {
    // A record without its file would pass for the copy at the next try: it goes, the next try
    // stores it whole.
    if (listed && record->rowid() > 0) {
      sent->RemoveMessages({record});
      if (!store->rows().DeleteMessageAndBodyForMessage(record))
        SystemLog(kLogWordError, QStringLiteral("DeleteMessageAndBodyForMessage %1").arg(record->rowid()));
    }
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("The copy in %1 could not be stored").arg(sent->name()));
  }
  if (neighbours_) neighbours_->AddLayoutMessages(sent, {record});
  sent->UpdateUnread();
  if (stored) *stored = record;
  return {};
}

bool PopAccount::holdsSentCopy(const QString& messageId) {
  const FolderPtr sent = GetStandardFolder(kFolderSentMail);
  const auto f = files();
  if (!sent || messageId.isEmpty()) return false;
  for (const LightModelPtr& m : sent->Messages()) {
    if (m && m->messageId() == messageId && f && f->hasFile(m->rowid())) return true;
  }
  return false;
}

// ---- Operations ----

void PopAccount::completeHere(const OpModelPtr& op) {
  LocalAccount::CompleteAtOnce(*this, op);
  LocalAccount::RecountAfter(op, localQueue_, neighbours_);
}

void PopAccount::CopyMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void PopAccount::MoveMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void PopAccount::DeleteMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void PopAccount::MarkMessagesOp(const OpModelPtr& op) { completeHere(op); }

bool PopAccount::MarkRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) {
  return LocalAccount::CompleteRuleOps(p.markOps);
}
bool PopAccount::CopyRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) {
  return LocalAccount::CompleteRuleOps(p.copyOps);
}
bool PopAccount::MoveRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) {
  return LocalAccount::CompleteRuleOps(p.moveOps);
}
bool PopAccount::DeleteRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) {
  return LocalAccount::CompleteRuleOps(p.deleteOps);
}

}  // namespace skylark
