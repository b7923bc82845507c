// The POP3 account object: its folder set, its message files, its check on the inbox timer, the
// tombstones of messages deleted for good, and the operations that complete in the store.
#include "backends/pop_local/PopAccount.h"

#include <QDateTime>

#include <chrono>

#include "accounts/AccountServices.h"
#include "accounts/CTCoreAccountPop.h"
#include "backends/pop_local/PopDownload.h"
#include "backends/pop_local/PopLedger.h"
#include "backends/pop_local/PopMessageFiles.h"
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

struct PopFolderTemplate {
  const char* name;
  qint64 code;
  bool selectable;
};
// The POP folder set, in the order built; Spam is kept but not selectable.
const PopFolderTemplate kPopFolders[] = {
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
      localQueue_(SerialQueue::create(QStringLiteral("pop.local"), QueuePriority::Background)) {}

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
  const int placed = f->recoverStaged(known);
  if (placed > 0) SystemLog(kLogWordDebug, QStringLiteral("%1: %2 staged messages placed").arg(mail()).arg(placed));
  if (!f->dirty() && placed == 0) return;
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

QHash<QString, qint64> PopAccount::lostFiles() const {
  std::lock_guard l(mutex_);
  return lostFiles_;
}

void PopAccount::fileFound(const QString& uidl) {
  std::lock_guard l(mutex_);
  lostFiles_.remove(uidl);
}

// ---- Folders ----

void PopAccount::UpdateAccFolders() {
  AccountModel::UpdateAccFolders();
  if (!store()) return;
  const auto self = std::static_pointer_cast<FolderAccount>(shared_from_this());
  for (const PopFolderTemplate& t : kPopFolders) {
    if (FolderPtr existing = GetStandardFolder(t.code)) {
      existing->setAcc(self);
      continue;
    }
    FolderPtr f = FolderModel::init();
    f->setName(QString::fromLatin1(t.name));
    f->setStandardFolderid(t.code);
    f->setFetched(1);
    f->setFileSystemFolder(true);
    f->setSelectable(t.selectable);
    f->setAcc(self);
    FolderPtr added = store()->folders().AddFolder(f);
    if (!added) added = f;  // shown all the same; the next start tries the row again
    added->CheckIcon();
    AddAccFolder(added);
  }
  for (const FolderPtr& f : AllRealFolders()) {
    f->setFetched(1);
    f->setFileSystemFolder(true);
  }
  CheckFolders(Folders());
  AssignColorsx(true);
  AccountServices::notify(Notification(kFoldersUpdated));
}

FolderPtr PopAccount::CreateFolder(const QString& name, const FolderPtr& parent) {
  // The parent's name counts as a prefix only up to a path boundary ("ProjectsX" is no child).
  QString full = name;
  if (parent && !name.startsWith(parent->name() + QLatin1Char('/'))) full = parent->name() + QLatin1Char('/') + name;
  if (FolderPtr existing = isFolderPresentName(full)) return existing;
  if (!store()) return nullptr;
  FolderPtr f = FolderModel::init();
  f->setName(full);
  f->setStandardFolderid(0);
  f->setFetched(1);
  f->setFileSystemFolder(true);
  f->setSelectable(true);
  f->setAcc(std::static_pointer_cast<FolderAccount>(shared_from_this()));
  f->CheckIcon();
  FolderPtr added = store()->folders().AddFolder(f);
  if (!added) added = f;
  added->calculateCleanedName();
  AddAccFolder(added);
  if (parent) {
    parent->subFoldersx()->addObject(added);
    added->setParentFolder(parent);
  }
  AssignColorsx(true);
  AccountServices::notify(Notification(kFoldersUpdated));
  return added;
}

bool PopAccount::UpdateFolder(const FolderPtr& folder, const QString& name) {
  if (!folder) return false;
  folder->setName(name);
  folder->set_lessCleaned(QString());
  if (const auto f = files()) {
    for (const LightModelPtr& m : folder->Messages()) (void)f->UpdateFolderUidsLm(m);  // the rows hold the truth
  }
  return true;
}

bool PopAccount::DeleteFolder(const FolderPtr& folder) {
  if (!folder) return false;
  QList<FolderPtr> gone;
  for (const FolderPtr& sub : folder->subFoldersx()->array()) gone << sub;
  gone << folder;
  for (const FolderPtr& f : gone) RemoveAccFolder(f);
  AccountServices::notify(Notification(kFoldersUpdated));
  return true;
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

// ---- Deletion for good ----

void PopAccount::CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) {
  QList<LightModelPtr> gone;
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    // A message another folder still holds keeps its record, its file and its server copy.
    bool elsewhere = false;
    for (const FolderPtr& f : m->Folders()) {
      if (f && f != folder && f->standardFolderid() <= 50 && f->rowid() != (folder ? folder->rowid() : -1)) elsewhere = true;
    }
    if (!elsewhere) gone << m;
  }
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

void PopAccount::flushDeletions() {
  localQueue_->sync([] {});
}

// ---- Operations ----

void PopAccount::completeHere(const OpModelPtr& op) {
  if (op) op->setStatus(kOpStatusCompleted);
}

void PopAccount::CopyMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void PopAccount::MoveMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void PopAccount::DeleteMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void PopAccount::MarkMessagesOp(const OpModelPtr& op) { completeHere(op); }

}  // namespace skylark
