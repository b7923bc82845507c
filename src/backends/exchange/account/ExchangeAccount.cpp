// The Exchange account object.
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeLink.h"

#include "accounts/AccountServices.h"
#include "backends/exchange/account/ExchangeLargeMessage.h"
#include "backends/exchange/account/ExchangeOperations.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/SerialQueue.h"
#include "store/AccountStore.h"
#include "store/FolderRows.h"
#include "store/MessageIntake.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

namespace skylark {

namespace {

Error accountError(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

QString codeOf(const Error& e) { return e.userInfo.value(QStringLiteral("ResponseCode")).toString(); }

bool isBusy(const Error& e) { return e && codeOf(e) == QLatin1String("ErrorServerBusy"); }

std::shared_ptr<ExchangeAccount> exchangeSelf(const std::weak_ptr<AccountModel>& weak) {
  return std::dynamic_pointer_cast<ExchangeAccount>(weak.lock());
}

// One connection of the account for the length of a call.
using Lane = ExchangeLink;

qint64 flagsOf(const EXItem& item) {
  qint64 flags = 0;
  if (item.isRead) flags |= kFlagSeen;
  if (item.isStarred()) flags |= kFlagFlagged;
  if (item.isReplied) flags |= kFlagAnswered;
  if (item.isForwarded) flags |= kFlagForwarded;
  return flags;
}

std::mutex gHookMutex;
std::function<void(const FolderPtr&, const ExchangeIndex::Page&)> gAfterPage;

}  // namespace

void ExchangeAccount::setAfterPageForTesting(std::function<void(const FolderPtr&, const ExchangeIndex::Page&)> hook) {
  std::lock_guard l(gHookMutex);
  gAfterPage = std::move(hook);
}

void ExchangeAccount::Install(const InstallKey& key, ExchangeNeighbours neighbours) {
  AccountModel::RegisterKind(key, AccountKind::Exchange, [neighbours] { return std::make_shared<ExchangeAccount>(neighbours); });
}

void ExchangeAccount::Uninstall(const InstallKey& key) { AccountModel::RegisterKind(key, AccountKind::Exchange, nullptr); }

ExchangeAccount::ExchangeAccount() : ExchangeAccount(ExchangeNeighbours{}) {}

ExchangeAccount::ExchangeAccount(ExchangeNeighbours neighbours)
    : neighbours_(std::move(neighbours)),
      inboxQueue_(SerialQueue::create(QStringLiteral("exchange.inbox"), QueuePriority::Background)),
      foldersQueue_(SerialQueue::create(QStringLiteral("exchange.folders"), QueuePriority::Background)),
      resetQueue_(SerialQueue::create(QStringLiteral("exchange.reset"), QueuePriority::Background)) {}

ExchangeAccount::~ExchangeAccount() { StopUpdate(); }

const QList<QPair<QString, qint64>>& ExchangeAccount::distinguishedRoles() {
  static const QList<QPair<QString, qint64>> roles = {
      {QStringLiteral("inbox"), kFolderInbox},        {QStringLiteral("sentitems"), kFolderSentMail},
      {QStringLiteral("drafts"), kFolderDrafts},      {QStringLiteral("deleteditems"), kFolderTrash},
      {QStringLiteral("junkemail"), kFolderSpam},
  };
  return roles;
}

bool ExchangeAccount::isAccountError(const Error& error) {
  if (!error) return false;
  if (error.userInfo.value(QStringLiteral("PasswordRefused")).toBool()) return true;
  const QString code = codeOf(error);
  return code == QLatin1String("ErrorNonExistentMailbox") || code == QLatin1String("ErrorMailboxStoreUnavailable") ||
         code == QLatin1String("ErrorAccountDisabled");
}

ExchangeIndex ExchangeAccount::index() {
  const AccountStorePtr s = store();
  return ExchangeIndex(s ? s->dbData() : nullptr);
}

void ExchangeAccount::DeleteExIdxFolders(const QList<FolderPtr>& folders) {
  QList<qint64> rows;
  for (const FolderPtr& f : folders)
    if (f && f->rowid() > 0) rows << f->rowid();
  if (!index().deleteFolders(rows)) SystemLog(kLogWordError, QStringLiteral("%1: a deleted folder's index rows were not removed").arg(mail()));
}

QSet<qint64> ExchangeAccount::rowsInHand() {
  std::lock_guard l(operationsMutex_);
  return operations_ ? operations_->rowsInHand() : QSet<qint64>{};
}

std::shared_ptr<ExchangeOperations> ExchangeAccount::operations() {
  std::lock_guard l(operationsMutex_);
  if (!operations_)
    operations_ = std::make_shared<ExchangeOperations>(std::static_pointer_cast<ExchangeAccount>(shared_from_this()),
                                                       neighbours_.operations);
  return operations_;
}

void ExchangeAccount::CopyMessagesToFolderOpSingle(const OpModelPtr& op) { operations()->run(op); }
void ExchangeAccount::MoveMessagesToFolderOpSingle(const OpModelPtr& op) { operations()->run(op); }
void ExchangeAccount::DeleteMessagesToFolderOpSingle(const OpModelPtr& op) { operations()->run(op); }
void ExchangeAccount::MarkMessagesOp(const OpModelPtr& op) { operations()->run(op); }
void ExchangeAccount::CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) {
  operations()->completelyDelete(messages, folder);
}

// ---- Folder changes ----

namespace {

QString lastPart(const QString& path) { return path.section(QLatin1Char('/'), -1).trimmed(); }

// The one outcome of a folder change, or why there is none.
std::optional<ews::EwsFolderOutcome> soleOutcome(const std::optional<QList<ews::EwsFolderOutcome>>& outcomes, const Error& e,
                                                 QString* why) {
  if (outcomes && outcomes->size() == 1 && outcomes->first().succeeded()) return outcomes->first();
  *why = outcomes && outcomes->size() == 1 ? outcomes->first().responseCode : e.description;
  return std::nullopt;
}

}  // namespace

FolderPtr ExchangeAccount::CreateFolder(const QString& name, const FolderPtr& parent) {
  const QString display = lastPart(name);
  if (display.isEmpty() || stopping()) return nullptr;
  QString made;
  {
    Lane lane(shared_from_this(), QStringLiteral("Folders"));
    QString why = lane.error.description;
    if (lane.ews) {
      Error e;
      const auto outcome = soleOutcome(lane.ews->createFolders({display}, parent ? parent->uniqueIdx() : QString(), &e), e, &why);
      if (outcome && outcome->folder) made = outcome->folder->idx;
    }
    if (made.isEmpty()) {
      SystemLog(kLogWordError, QStringLiteral("%1: the folder %2 was not made: %3").arg(mail(), display, why));
      return nullptr;
    }
  }
  ListFolders();
  return isFolderPresentUniqueId(made);
}

bool ExchangeAccount::UpdateFolder(const FolderPtr& folder, const QString& name) {
  const QString display = lastPart(name);
  if (!folder || folder->uniqueIdx().isEmpty() || display.isEmpty() || stopping()) return false;
  if (display == folder->displayName()) return true;
  {
    Lane lane(shared_from_this(), QStringLiteral("Folders"));
    QString why = lane.error.description;
    Error e;
    if (!lane.ews || !soleOutcome(lane.ews->updateFolder(display, folder->uniqueIdx(), &e), e, &why)) {
      SystemLog(kLogWordError, QStringLiteral("%1: %2 was not renamed: %3").arg(mail(), folder->displayName(), why));
      return false;
    }
  }
  ListFolders();
  return folder->displayName() == display;
}

bool ExchangeAccount::DeleteFolder(const FolderPtr& folder) {
  if (!folder || folder->uniqueIdx().isEmpty() || folder->standardFolderid() > 0 || stopping()) return false;
  {
    Lane lane(shared_from_this(), QStringLiteral("Folders"));
    QString why = lane.error.description;
    Error e;
    if (!lane.ews || !soleOutcome(lane.ews->deleteFolders({folder->uniqueIdx()}, &e), e, &why)) {
      SystemLog(kLogWordError, QStringLiteral("%1: %2 was not deleted: %3").arg(mail(), folder->displayName(), why));
      return false;
    }
  }
  // The folder and every folder below it, the deepest first.
  QList<FolderPtr> gone{folder};
  for (qsizetype i = 0; i < gone.size(); ++i)
    for (const FolderPtr& f : AllRealFolders())
      if (f->GetFather() == gone[i] && !gone.contains(f)) gone << f;
  QHash<qint64, FolderPtr> byId;
  for (const FolderPtr& f : gone) byId.insert(f->rowid(), f);
  const auto step = storeStep();
  if (!step.owns_lock()) return false;
  const MessageRows::FolderRemoval out = messages()->rows().RemoveFolderMessages([&](qint64 id) { return byId.contains(id); }, byId);
  if (!out.ok) SystemLog(kLogWordError, QStringLiteral("%1: the messages of %2 were not all removed").arg(mail(), folder->displayName()));
  for (qsizetype i = gone.size() - 1; i >= 0; --i) {
    const FolderPtr& f = gone[i];
    f->setDisabled(true);
    store()->folders().DeleteFolderDb(f);
    RemoveAccFolder(f);
    if (neighbours_.removed) neighbours_.removed(f, out.kept + out.deleted);
  }
  AccountServices::notify(Notification(kFoldersUpdated));
  return true;
}

void ExchangeAccount::UpdateAccFolders() {
  AccountModel::UpdateAccFolders();
  const ExchangeListingReport report = ListFolders();
  if (report.error) {
    SystemLog(kLogWordError, QStringLiteral("%1: the folder listing failed: %2").arg(mail(), report.error.description));
    return;
  }
  // The Inbox's newest mail before any other folder's (the timers' first ticks follow).
  if (const FolderPtr inbox = GetStandardFolder(kFolderInbox); inbox && !stopping()) SyncFolder(inbox);
}

// ---- Timers and entry points ----

void ExchangeAccount::CreateDirs() {
  AccountModel::CreateDirs();
  const QString attachments = attachDir();
  if (attachments.isEmpty() || incomingSwept_.exchange(true)) return;
  // Nothing downloads before the account is loaded: every file in the folder where answers and
  // their parts arrive was left by a process that stopped midway (a ".part" cut short, or a whole
  // file never moved to its message).
  const QDir incoming(QDir(attachments).filePath(QStringLiteral(".incoming")));
  for (const QFileInfo& left : incoming.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
    if (!QFile::remove(left.filePath()))
      SystemLog(kLogWordError, QStringLiteral("%1: a file an earlier download left was not removed: %2").arg(mail(), left.filePath()));
  }
}

void ExchangeAccount::StartUpdate() {
  AccountModel::StartUpdate();
  if (isAll()) return;
  stopping_ = false;
  const AccountSettings s = settings();
  std::weak_ptr<AccountModel> weak = weak_from_this();
  DispatchTimerOptions options;
  options.fireAtOnce = true;
  options.clock = AccountServices::shared() ? AccountServices::shared()->clock : nullptr;
  std::lock_guard l(reportMutex_);
  if (!inboxTimer_) {
    inboxTimer_ = DispatchTimer::start(std::chrono::seconds(s.inboxRefreshTimex > 0 ? s.inboxRefreshTimex : 60), inboxQueue_, [weak] {
      const auto self = exchangeSelf(weak);
      if (!self || !self->GoOn() || self->settings().inboxRefreshTimex == 0) return;
      if (const FolderPtr inbox = self->GetStandardFolder(kFolderInbox)) self->SyncFolder(inbox);
    }, options);
  }
  if (!foldersTimer_) {
    foldersTimer_ = DispatchTimer::start(std::chrono::seconds(s.foldersRefreshTimex > 0 ? s.foldersRefreshTimex : 600), foldersQueue_, [weak] {
      const auto self = exchangeSelf(weak);
      if (!self || !self->GoOn() || self->settings().foldersRefreshTimex == 0) return;
      (void)self->ListFolders();
      self->SyncAllFolders();
    }, options);
  }
}

void ExchangeAccount::StopUpdate() {
  stopping_ = true;
  std::shared_ptr<DispatchTimer> inbox, folders;
  {
    std::lock_guard l(reportMutex_);
    inbox.swap(inboxTimer_);
    folders.swap(foldersTimer_);
  }
  if (inbox) inbox->cancel();
  if (folders) folders->cancel();
}

void ExchangeAccount::StopStoreWork() {
  storeClosing_ = true;
  // Every step that began before the close has ended once this is taken; any later one sees it.
  std::unique_lock wait(storeWork_);
}

void ExchangeAccount::OpenFromSleep() {
  // Until the store is open again, stopping() still holds every step back.
  storeClosing_ = false;
  AccountModel::OpenFromSleep();
}

std::shared_lock<std::shared_mutex> ExchangeAccount::storeStep() {
  std::shared_lock step(storeWork_);
  if (stopping()) step.unlock();
  return step;
}

void ExchangeAccount::RefreshMails(const FolderPtr& folder) {
  if (!folder || folder->uniqueIdx().isEmpty()) return;
  const ExchangeFolderReport report = SyncFolder(folder);
  if (report.error) SystemLog(kLogWordError, QStringLiteral("%1: %2 was not synchronised: %3").arg(mail(), folder->displayName(), report.error.description));
}

void ExchangeAccount::SyncFolderSoon(const FolderPtr& folder) {
  if (!folder || folder->uniqueIdx().isEmpty()) return;
  std::weak_ptr<AccountModel> weak = shared_from_this();
  foldersQueue_->async([weak, folder] {
    if (const auto self = exchangeSelf(weak); self && !self->stopping()) self->RefreshMails(folder);
  });
}

QList<ExchangeFolderReport> ExchangeAccount::SyncAllFolders() {
  QList<ExchangeFolderReport> reports;
  const FolderPtr inbox = GetStandardFolder(kFolderInbox);
  // The Inbox first: its first pass of this run comes before any other folder's.
  if (inbox && !inboxSynced_.load()) reports << SyncFolder(inbox);
  for (const FolderPtr& f : Folders()) {
    if (stopping()) break;
    if (!f || f == inbox || f->uniqueIdx().isEmpty() || f->standardFolderid() >= 50) continue;
    reports << SyncFolder(f);
  }
  return reports;
}

void ExchangeAccount::FullSyncFolder(const FolderPtr& folder, std::function<void(const ExchangeFolderReport&)> done) {
  if (!folder || folder->uniqueIdx().isEmpty()) return;
  {
    std::lock_guard l(reportMutex_);
    fullSyncing_.insert(folder->rowid());
  }
  std::weak_ptr<AccountModel> weak = weak_from_this();
  resetQueue_->async([weak, folder, done = std::move(done)] {
    const auto self = exchangeSelf(weak);
    if (!self) return;
    const ExchangeFolderReport report = self->SyncFolder(folder, true);
    {
      std::lock_guard l(self->reportMutex_);
      self->fullSyncing_.remove(folder->rowid());
    }
    AccountServices::notify(Notification(kFoldersUpdated));
    if (done) done(report);
  });
}

bool ExchangeAccount::FullSyncFolder(const FolderPtr& folder, std::function<void()> done) {
  if (!folder || folder->uniqueIdx().isEmpty()) return false;
  FullSyncFolder(folder, [done = std::move(done)](const ExchangeFolderReport&) {
    if (done) done();
  });
  return true;
}

bool ExchangeAccount::fullSyncing(const FolderPtr& folder) const {
  std::lock_guard l(reportMutex_);
  return folder && fullSyncing_.contains(folder->rowid());
}

ExchangeFolderReport ExchangeAccount::lastSync(const FolderPtr& folder) const {
  std::lock_guard l(reportMutex_);
  return folder ? lastSync_.value(folder->rowid()) : ExchangeFolderReport{};
}

void ExchangeAccount::noteResult(const FolderPtr& folder, const ExchangeFolderReport& report) {
  {
    std::lock_guard l(reportMutex_);
    lastSync_.insert(folder->rowid(), report);
  }
  // A folder's fault is the folder's: only what stops the whole account counts against it.
  if (isAccountError(report.error)) accountFault(report.error);
  else if (!report.error) resetInError();
}

void ExchangeAccount::accountFault(const Error& error) {
  if (error.userInfo.value(QStringLiteral("PasswordRefused")).toBool()) NeedsPassword(error);
  else addInError(error);
}

// ---- One folder ----

ExchangeFolderReport ExchangeAccount::SyncFolder(const FolderPtr& folder, bool fullReset) {
  ExchangeFolderReport report;
  if (!folder || folder->uniqueIdx().isEmpty() || folder->rowid() <= 0) {
    report.error = accountError(QStringLiteral("The folder has no server id"));
    return report;
  }
  if (!messages() || !store()) {
    report.error = accountError(QStringLiteral("The account's store is not open"));
    return report;
  }
  const auto run = [&] {
    Lane lane(shared_from_this(), QStringLiteral("Sync"));
    report = lane.ews ? syncHere(*lane.ews, folder, fullReset) : ExchangeFolderReport{};
    if (!lane.ews) report.error = lane.error;
  };
  // Two syncs of one folder never overlap; each starts from the state the one before stored.
  if (const auto& queue = folder->queueUpdateFolderMessages()) queue->sync(run);
  else run();
  if (report.error)
    SystemLog(kLogWordError, QStringLiteral("%1: %2 was not synchronised: %3").arg(mail(), folder->displayName(), report.error.description));
  noteResult(folder, report);
  if (folder->standardFolderid() == kFolderInbox && !report.error) inboxSynced_ = true;
  return report;
}

bool ExchangeAccount::waitOutBackOff(const Error& error) {
  if (!isBusy(error)) return false;
  const qint64 ms = std::clamp<qint64>(error.userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 100, 300000);
  SystemLog(kLogWordDebug, QStringLiteral("%1: the server asks to wait %2 ms").arg(mail()).arg(ms));
  // Waited in short slices, so a stop is heard; the transport's gate holds every lane meanwhile.
  QDeadlineTimer until(ms);
  while (!until.hasExpired()) {
    if (stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(50, std::max<qint64>(until.remainingTime(), 1))));
  }
  return true;
}

ExchangeFolderReport ExchangeAccount::syncHere(ews::EwsConnection& ews, const FolderPtr& folder, bool fullReset) {
  ExchangeFolderReport report;
  ExchangeIndex idx = index();
  const qint64 row = folder->rowid();
  qint64 generation = 0;
  {
    const auto step = storeStep();
    if (!step.owns_lock()) return report;
    report.deleted += applyDueDeletions(folder);
    generation = idx.resetGeneration(row);
    // A folder with rows and no state cannot say what it holds: read again, as after a refusal.
    const bool stateless = folder->syncState().isEmpty() && idx.rowCount(row) > 0;
    if (fullReset || (!generation && stateless)) {
      generation = idx.beginReset(folder);
      if (!generation) {
        report.error = accountError(QStringLiteral("The folder's reset could not be stored"));
        return report;
      }
      ++report.resets;
    }
  }
  const bool first = folder->syncState().isEmpty();
  // A first sync brings the mail the folder had, not mail that arrived: no rule acts on it.
  struct FirstSync {
    ExchangeAccount& self;
    const qint64 row;
    const bool first;
    FirstSync(ExchangeAccount& s, qint64 r, bool f) : self(s), row(r), first(f) {
      std::lock_guard l(self.reportMutex_);
      if (first) self.firstSyncs_.insert(row);
    }
    ~FirstSync() {
      std::lock_guard l(self.reportMutex_);
      if (first) self.firstSyncs_.remove(row);
    }
  } firstSync(*this, row, first);
  int busyWaits = 0, refusals = 0;
  bool whole = false;
  while (!stopping()) {
    Error error;
    const std::optional<ews::EXSyncFolderItems> page =
        ews.syncFolderItems(folder->uniqueIdx(), folder->syncState(), kPageSpan, false, true, true, &error);
    if (!page) {
      if (ews::isInvalidSyncState(error) && refusals < 2) {
        // The server no longer knows the state: a new generation reads the folder again. The
        // program mends this by itself, so it is no error for the user.
        ++refusals;
        SystemLog(kLogWordDebug, QStringLiteral("%1: the server refused %2's state: the folder is read again").arg(mail(), folder->displayName()));
        const auto step = storeStep();
        if (!step.owns_lock()) break;
        generation = idx.beginReset(folder);
        if (!generation) {
          report.error = accountError(QStringLiteral("The folder's reset could not be stored"));
          break;
        }
        ++report.resets;
        continue;
      }
      if (busyWaits < kMaxBusyWaits && waitOutBackOff(error)) {
        ++busyWaits;
        continue;
      }
      report.error = error;
      break;
    }
    {
      const auto step = storeStep();
      if (!step.owns_lock()) break;
      // Nothing of an answer is applied unless all of it is, with its state.
      const ExchangeIndex::Page applied = idx.applyPage(folder, *page, generation, page->syncState);
      if (!applied.written) {
        report.error = accountError(QStringLiteral("A synchronisation page was not stored"));
        break;
      }
      {
        std::lock_guard l(gHookMutex);
        if (gAfterPage) gAfterPage(folder, applied);
      }
      ++report.pages;
      report.created += int(applied.created.size());
      if (!applied.deleted.isEmpty()) {
        // Not removed: they stay due, and the next sync removes them.
        if (applyDeletions(folder, applied.deleted) && !idx.deletionsDone(row, applied.deleted))
          SystemLog(kLogWordError, QStringLiteral("%1: deletions of %2 stay due").arg(mail(), folder->displayName()));
        report.deleted += int(applied.deleted.size());
      }
      bool stored = true;
      report.changed += applyReads(folder, applied.reads, &stored);
      // Not stored: they stay due, and the states are read from the server after the listing.
      if (stored && !idx.fieldsRead(applied.readsDue))
        SystemLog(kLogWordError, QStringLiteral("%1: read states of %2 stay due").arg(mail(), folder->displayName()));
    }
    if (!page->moreToSync) {
      whole = true;
      break;
    }
    // A first sync shows the newest mail before it reads the rest of the folder's ids.
    if (first && report.pages == 1) download(ews, folder, kFirstShown, report);
  }
  if (const auto step = whole && generation ? storeStep() : std::shared_lock<std::shared_mutex>(); step.owns_lock()) {
    // The whole folder listed: what the generation did not see is gone from the server, but for
    // the rows an unfinished operation still carries (it looks for them where they went).
    QList<qint64> gone, kept;
    const QSet<qint64> inHand = rowsInHand();
    for (const qint64 uid : idx.unseen(row, generation)) (inHand.contains(uid) ? kept : gone) << uid;
    // The rows go only once their messages have: else the reset stays under way, and the next
    // whole listing removes them again.
    if (applyDeletions(folder, gone) && idx.finishReset(row, generation, kept)) {
      report.resetEnded = true;
      report.removedByReset = int(gone.size());
    } else if (!report.error) {
      report.error = accountError(QStringLiteral("The folder's reset could not be ended"));
    }
  }
  // The states other devices changed are read after the listing; the pages stored them as due,
  // so a sync stopped or killed before this reads them the next time.
  if (!stopping()) {
    QList<QPair<qint64, QString>> due;
    {
      const auto step = storeStep();
      if (step.owns_lock()) due = idx.fieldsDue(row);
    }
    report.changed += applyUpdates(ews, folder, due);
  }
  if (!stopping() && (whole || report.pages > 0)) download(ews, folder, 0, report);
  // Every sync ends with the folder's counts right, so a later one that changed nothing leaves
  // them as they are rather than walking all the folder's messages again.
  bool recount = report.created || report.deleted || report.changed || report.stored || report.removedByReset || report.resets;
  {
    std::lock_guard l(reportMutex_);
    if (!countedRows_.contains(row)) recount = true;
    if (recount) countedRows_.insert(row);
  }
  if (recount)
    if (const auto step = storeStep(); step.owns_lock()) folder->UpdateUnread();
  if (neighbours_.countsChanged && (report.created || report.deleted || report.changed || report.stored)) neighbours_.countsChanged();
  AccountServices::notify(Notification(kFoldersUpdated));
  return report;
}

QVariantMap ExchangeAccount::meetingData(const EXItem& item) {
  QVariantMap m;
  if (!item.isMeeting() || item.calendarItemId.isEmpty()) return m;
  m.insert(QStringLiteral("calendarid"), item.calendarItemId);
  if (item.startDate) m.insert(QStringLiteral("startdate"), *item.startDate);
  if (item.endDate) m.insert(QStringLiteral("enddate"), *item.endDate);
  if (!item.calendarChangeKey.isEmpty()) m.insert(QStringLiteral("calendarchangekey"), item.calendarChangeKey);
  return m;
}

void ExchangeAccount::download(ews::EwsConnection& ews, const FolderPtr& folder, int limit, ExchangeFolderReport& report) {
  ExchangeIndex idx = index();
  const MessageStorePtr store = messages();
  if (!store) return;
  const AccountModelPtr self = shared_from_this();
  QSet<qint64> failedNow;  // tried once in this sync: the next sync tries again
  const qint64 serverFlags = keptFlags();
  int busyWaits = 0;
  constexpr qint64 kRecountMs = 500;
  QElapsedTimer countedAt;
  // Large messages arrive as files, and their large parts are taken out into files beside them,
  // next to the attachments folder they are moved into.
  const QString attachments = attachDir();
  const QString incoming = attachments.isEmpty() ? QDir::tempPath() : QDir(attachments).filePath(QStringLiteral(".incoming"));
  QDir().mkpath(incoming);
  ews.setContentDirectory(incoming);
  // Up to kFetchesInFlight GetItem requests go at once, each on a thread of its own, while the
  // answers already come are stored; the batches ready together are stored in one step. Batches
  // are stored in the order they were asked for, so the newest still come first.
  // Each answer's messages are parsed into their records on the fetch's own thread (the record
  // builder reads only shared state behind locks or snapshots), so the store step only stores.
  struct Answer {
    std::optional<QList<ews::EwsItemOutcome>> outcomes;
    Error error;
    QList<LargeMessage::ItemMessage> messages;  // one per outcome, in order
  };
  struct Fetch {
    QList<ExchangeIndex::Row> rows;
    std::future<Answer> answer;
  };
  const auto parse = [self, incoming](const QList<ews::EwsItemOutcome>& outcomes, const QList<ExchangeIndex::Row>& rows) {
    QList<LargeMessage::ItemMessage> out;
    out.reserve(outcomes.size());
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
      const ews::EwsItemOutcome& o = outcomes[i];
      out.append(o.succeeded() && o.item && i < rows.size() ? LargeMessage::recordOf(*o.item, rows[i].itemId, self, incoming)
                                                            : LargeMessage::ItemMessage{});
    }
    return out;
  };
  std::deque<Fetch> inFlight;
  const int most = kFetchesInFlight;
  QSet<qint64> asked;  // rows of the batches in flight
  int planned = 0;     // messages asked for or stored, against the limit
  bool exhausted = false;
  const auto launch = [&]() {
    while (!stopping() && !exhausted && int(inFlight.size()) < most && (limit == 0 || planned < limit)) {
      const int span = limit == 0 ? kFetchSpan : std::min(kFetchSpan, limit - planned);
      Fetch f;
      {
        const auto step = storeStep();
        if (!step.owns_lock()) {
          exhausted = true;
          return;
        }
        const int skip = int(failedNow.size() + asked.size());
        for (const ExchangeIndex::Row& r : idx.pending(folder->rowid(), span + skip, kMaxTries))
          if (!failedNow.contains(r.idx) && !asked.contains(r.idx) && f.rows.size() < span) f.rows << r;
      }
      if (f.rows.isEmpty()) {
        exhausted = true;
        return;
      }
      QStringList ids;
      for (const ExchangeIndex::Row& r : f.rows) {
        ids << r.itemId;
        asked.insert(r.idx);
      }
      planned += int(f.rows.size());
      f.answer = std::async(std::launch::async, [&ews, ids, rows = f.rows, parse] {
        Answer a;
        a.outcomes = ews.getItemsMimeStreamed(ids, &a.error, true);
        if (a.outcomes) a.messages = parse(*a.outcomes, rows);
        return a;
      });
      inFlight.push_back(std::move(f));
    }
  };
  // What a batch asked for leaves the ones in flight, stored or not.
  const auto release = [&](const Fetch& f) {
    for (const ExchangeIndex::Row& r : f.rows) asked.remove(r.idx);
  };
  // On leaving early, the requests in flight end before the connection they use is let go.
  const auto settle = [&]() {
    for (Fetch& f : inFlight)
      if (f.answer.valid()) f.answer.wait();
  };
  launch();
  while (!inFlight.empty()) {
    // The oldest batch, then every later one that has already come.
    struct Ready {
      QList<ExchangeIndex::Row> rows;
      QList<ews::EwsItemOutcome> outcomes;
      QList<LargeMessage::ItemMessage> messages;
    };
    QList<Ready> ready;
    bool retry = false;
    while (!inFlight.empty() && (ready.isEmpty() || inFlight.front().answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      Fetch f = std::move(inFlight.front());
      inFlight.pop_front();
      Answer answer = f.answer.get();
      std::optional<QList<ews::EwsItemOutcome>>& outcomes = answer.outcomes;
      const Error& error = answer.error;
      if (!outcomes && busyWaits < kMaxBusyWaits && waitOutBackOff(error)) {
        // Asked again, after the batches before it.
        ++busyWaits;
        release(f);
        planned -= int(f.rows.size());
        exhausted = false;
        retry = true;
        break;
      }
      if (!outcomes && isAccountError(error)) {
        report.error = error;
        settle();
        return;
      }
      if (!outcomes) {
        // The batch as a whole failed (one message too large for an answer, a server fault): each
        // alone, so one item never holds back the others.
        outcomes = QList<ews::EwsItemOutcome>{};
        for (const ExchangeIndex::Row& r : f.rows) {
          Error alone;
          const auto one = ews.getItemsMimeStreamed({r.itemId}, &alone, true);
          outcomes->append(one && one->size() == 1 ? one->first() : ews::EwsItemOutcome{std::nullopt, codeOf(alone), alone.description});
        }
        answer.messages = parse(*outcomes, f.rows);
      }
      // Its rows stay asked for until they are stored, or the next batches would ask them again.
      ready.append({f.rows, std::move(*outcomes), std::move(answer.messages)});
    }
    if (!stopping()) launch();
    if (ready.isEmpty()) {
      if (retry) continue;
      break;
    }
    // The answers are applied whole or, the store closing meanwhile, not at all.
    const auto step = storeStep();
    if (!step.owns_lock()) {
      settle();
      break;
    }
    QList<LightModelPtr> records;
    QList<LargeMessage::ItemMessage> withFiles;
    QList<qint64> done;
    for (const auto& [rows, outcomes, messages] : ready) {
      for (int i = 0; i < rows.size(); ++i) {
        const ews::EwsItemOutcome& o = outcomes[i];
        static const LargeMessage::ItemMessage kUnread;
        const LargeMessage::ItemMessage& message = i < messages.size() ? messages[i] : kUnread;
        const LightModelPtr& record = message.record;
        if (message.error) SystemLog(kLogWordError, QStringLiteral("%1: %2").arg(mail(), message.error.description));
        if (!record || !record->_realExt()) {
          failedNow.insert(rows[i].idx);
          --planned;
          ++report.failed;
          const int tries = idx.noteFailure(folder->rowid(), rows[i].idx);
          const QString why = o.responseCode.isEmpty() ? QStringLiteral("unreadable") : o.responseCode;
          if (tries >= kMaxTries) {
            ++report.givenUp;
            SystemLog(kLogWordError, QStringLiteral("%1: a message of %2 was given up after %3 tries (%4 %5)")
                                         .arg(mail(), folder->displayName())
                                         .arg(tries)
                                         .arg(why, o.messageText));
          } else {
            SystemLog(kLogWordError, QStringLiteral("%1: a message of %2 was not fetched (%3 %4)").arg(mail(), folder->displayName(), why, o.messageText));
          }
          continue;
        }
        // The message's uid in the folder is its index row.
        record->_realExt()->tempUid.store(rows[i].idx);
        record->_realExt()->flags.store(flagsOf(*o.item) & serverFlags);
        // An invitation keeps its calendar item and times for the meeting bar.
        if (const QVariantMap meeting = meetingData(*o.item); !meeting.isEmpty()) record->_realExt()->meeitng.set(meeting);
        records << record;
        if (!message.partFiles.isEmpty()) withFiles << message;
        done << rows[i].idx;
      }
    }
    if (!records.isEmpty()) {
      const MessageIntake::Result stored = store->intake().AddMessagesDb(records, folder, true);
      // The store has given the parts their paths.
      for (const LargeMessage::ItemMessage& m : withFiles)
        if (const Error e = LargeMessage::placePartFiles(m, attachments))
          SystemLog(kLogWordError, QStringLiteral("%1: %2").arg(mail(), e.userInfo.value(QStringLiteral("reason")).toString()));
      // A row is downloaded only once its message is stored.
      if (!idx.markDownloaded(done)) SystemLog(kLogWordError, QStringLiteral("%1: stored messages were not marked").arg(mail()));
      report.stored += int(stored.inserted.size());
      // The folder's count goes through every message of it: a long download recounts it now and
      // then, and the sync recounts it at its end.
      if (!countedAt.isValid() || countedAt.hasExpired(kRecountMs)) {
        folder->UpdateUnread();
        countedAt.start();
      }
      show(folder, stored.inserted);
    }
    for (const Ready& batch : ready)
      for (const ExchangeIndex::Row& r : batch.rows) asked.remove(r.idx);
    if (stopping()) {
      settle();
      break;
    }
  }
}

void ExchangeAccount::show(const FolderPtr& folder, const QList<LightModelPtr>& inserted) {
  if (inserted.isEmpty()) return;
  QList<LightModelPtr> shown = inserted;
  bool arrived = false;
  {
    std::lock_guard l(reportMutex_);
    arrived = !firstSyncs_.contains(folder->rowid());
  }
  if (arrived && neighbours_.inboundRules && folder->standardFolderid() == kFolderInbox) {
    // What a rule moved or deleted is no longer the Inbox's to show.
    const QList<LightModelPtr> acted = neighbours_.inboundRules(folder, shown);
    shown.removeIf([&](const LightModelPtr& m) { return acted.contains(m) && !m->UidFlagsFolderId(folder->rowid()); });
  }
  if (neighbours_.added && !shown.isEmpty()) neighbours_.added(folder, shown);
}

bool ExchangeAccount::applyDeletions(const FolderPtr& folder, const QList<qint64>& uids) {
  if (uids.isEmpty()) return true;
  const QList<LightModelPtr> records = folder->MessagesForUids(uids);
  if (records.isEmpty()) return true;
  const MessageStorePtr store = messages();
  if (!store) return false;
  {
    MessageRows::FolderMapCollector collect(store->rows());
    for (const LightModelPtr& r : records) r->RemoveFolder(folder);
  }
  bool removed = store->rows().UpdateMessagesForFolderUid(records);
  if (neighbours_.removed) neighbours_.removed(folder, records);
  // A message no folder holds any more leaves the store.
  QList<LightModelPtr> orphans;
  for (const LightModelPtr& r : records)
    if (r->FolderUidsCount() == 0) orphans << r;
  if (!orphans.isEmpty() && !store->rows().DeleteMessagesAndBodies(orphans)) removed = false;
  if (!removed) SystemLog(kLogWordError, QStringLiteral("%1: messages the server deleted were not all removed").arg(mail()));
  return removed;
}

int ExchangeAccount::applyDueDeletions(const FolderPtr& folder) {
  ExchangeIndex idx = index();
  const QList<qint64> due = idx.deletionsDue(folder->rowid());
  if (due.isEmpty()) return 0;
  if (applyDeletions(folder, due) && !idx.deletionsDone(folder->rowid(), due))
    SystemLog(kLogWordError, QStringLiteral("%1: deletions of %2 stay due").arg(mail(), folder->displayName()));
  return int(due.size());
}

int ExchangeAccount::applyReads(const FolderPtr& folder, const QList<QPair<qint64, bool>>& reads, bool* stored) {
  QList<LightModelPtr> changed;
  const MessageStorePtr store = messages();
  {
    MessageRows::FolderMapCollector collect(store->rows());
    for (const auto& [uid, read] : reads) {
      const LightModelPtr r = folder->MessageForUid(uid);
      // A change made here and not on the server yet is kept.
      if (!r || isUnreadingByUser(r->rowid())) continue;
      const qint64 before = r->flagsforFolder(folder);
      const qint64 after = read ? (before | kFlagSeen) : (before & ~qint64(kFlagSeen));
      if (after == before) continue;
      r->setflags(after, folder);
      changed << r;
    }
  }
  if (changed.isEmpty()) return 0;
  if (!store->rows().UpdateMessagesForFolderUid(changed)) {
    SystemLog(kLogWordError, QStringLiteral("%1: read marks of %2 were not stored").arg(mail(), folder->displayName()));
    if (stored) *stored = false;
  }
  if (neighbours_.changed) neighbours_.changed(changed);
  return int(changed.size());
}

qint64 ExchangeAccount::keptFlags() const {
  // Without Exchange flags a star and the replied and forwarded marks are this program's alone.
  return settings().useExchangeFlags ? ~qint64(0) : ~qint64(kFlagFlagged | kFlagAnswered | kFlagForwarded);
}

int ExchangeAccount::applyUpdates(ews::EwsConnection& ews, const FolderPtr& folder, const QList<QPair<qint64, QString>>& updated) {
  const bool useFlags = settings().useExchangeFlags;
  QList<LightModelPtr> changed;
  const MessageStorePtr store = messages();
  for (qsizetype at = 0; at < updated.size() && !stopping(); at += 20) {
    const QList<QPair<qint64, QString>> group = updated.mid(at, 20);
    QStringList ids;
    for (const auto& u : group) ids << u.second;
    Error error;
    const auto outcomes = ews.getItemsUpdate(ids, useFlags, &error);
    if (!outcomes || outcomes->size() != group.size()) continue;  // the next change brings it again
    const auto step = storeStep();
    if (!step.owns_lock()) break;
    // The maps are collected while the flags change (nothing is written inside), then written.
    QList<LightModelPtr> touched;
    {
      MessageRows::FolderMapCollector collect(store->rows());
      for (int i = 0; i < group.size(); ++i) {
        const ews::EwsItemOutcome& o = (*outcomes)[i];
        // Matched by the item's row, never by its Message-ID.
        const LightModelPtr r = o.succeeded() && o.item ? folder->MessageForUid(group[i].first) : nullptr;
        if (!r) continue;
        const qint64 before = r->flagsforFolder(folder);
        qint64 after = before;
        if (useFlags) {
          after &= ~qint64(kFlagAnswered | kFlagForwarded);
          after |= flagsOf(*o.item) & (kFlagAnswered | kFlagForwarded);
        }
        if (!isUnreadingByUser(r->rowid())) after = o.item->isRead ? (after | kFlagSeen) : (after & ~qint64(kFlagSeen));
        if (useFlags && !isStarringByUser(r->rowid())) after = o.item->isStarred() ? (after | kFlagFlagged) : (after & ~qint64(kFlagFlagged));
        if (after == before) continue;
        r->setflags(after, folder);
        changed << r;
        touched << r;
      }
    }
    if (!touched.isEmpty() && !store->rows().UpdateMessagesForFolderUid(touched)) {
      SystemLog(kLogWordError, QStringLiteral("%1: changed states of %2 were not stored").arg(mail(), folder->displayName()));
      continue;  // still due: the next sync reads them again
    }
    QList<qint64> read;
    for (const auto& u : group) read << u.first;
    if (!index().fieldsRead(read)) SystemLog(kLogWordError, QStringLiteral("%1: read states of %2 stay due").arg(mail(), folder->displayName()));
  }
  if (!changed.isEmpty() && neighbours_.changed) neighbours_.changed(changed);
  return int(changed.size());
}

// ---- The folder tree ----

ExchangeListingReport ExchangeAccount::ListFolders() {
  std::lock_guard one(listMutex_);
  ExchangeListingReport report;
  if (!store()) {
    report.error = accountError(QStringLiteral("The account's store is not open"));
  } else {
    Lane lane(shared_from_this(), QStringLiteral("Folders"));
    if (!lane.ews) {
      report.error = lane.error;
    } else {
      Error error;
      const std::optional<QList<ews::EXFolderModel>> listed = lane.ews->findFolders(QStringLiteral("msgfolderroot"), QStringLiteral("Deep"), &error);
      if (!listed) {
        report.error = error;
      } else {
        // One name a request: a mailbox without one of them (no Junk Email) still gives the others.
        QHash<QString, qint64> roles;
        for (const auto& [name, code] : distinguishedRoles()) {
          Error missing;
          const std::optional<QList<ews::EXFolderModel>> found = lane.ews->getFolders({name}, &missing);
          if (found && found->size() == 1 && !found->first().idx.isEmpty()) roles.insert(found->first().idx, code);
        }
        // The mailbox names no Archive of its own: a mail folder called "Archive" at the top is it.
        if (!roles.values().contains(kFolderArchive)) {
          QSet<QString> ids;
          for (const ews::EXFolderModel& f : *listed) ids.insert(f.idx);
          for (const ews::EXFolderModel& f : *listed)
            if (f.folderType == 0 && !f.idx.isEmpty() && !ids.contains(f.parentFolderIdx) && !roles.contains(f.idx) &&
                f.displayName.compare(QLatin1String("Archive"), Qt::CaseInsensitive) == 0) {
              roles.insert(f.idx, kFolderArchive);
              break;
            }
        }
        // Applied only while the store is open: a listing that outlives its account's close changes nothing.
        if (const auto step = storeStep(); step.owns_lock()) report = apply(*listed, roles);
      }
    }
  }
  if (isAccountError(report.error)) accountFault(report.error);
  std::lock_guard l(reportMutex_);
  last_ = report;
  return report;
}

ExchangeListingReport ExchangeAccount::apply(const QList<ews::EXFolderModel>& listed, const QHash<QString, qint64>& roles) {
  ExchangeListingReport report;
  report.listed = int(listed.size());
  QSet<QString> listedIds;
  for (const ews::EXFolderModel& f : listed) listedIds.insert(f.idx);
  QList<FolderModel::ExchangeFolder> fresh;
  for (const ews::EXFolderModel& f : listed) {
    // Calendars, contacts and tasks are not mail: their folders stay off the tree.
    if (f.folderType != 0 || f.idx.isEmpty() || f.displayName.isEmpty()) continue;
    const qint64 role = roleOf(f.idx, roles);
    FolderPtr known = isFolderPresentUniqueId(f.idx);
    if (!known) {
      // Deleted and made again by another client: the same place and name under a new id keeps
      // its row, and is read again from no state (its old items are gone with the old folder).
      for (const FolderPtr& old : AllRealFolders()) {
        if (old->uniqueIdx().isEmpty() || listedIds.contains(old->uniqueIdx())) continue;
        if (old->displayName() != f.displayName || old->parentFolderId() != f.parentFolderIdx) continue;
        old->setUniqueIdx(f.idx);
        old->setName(f.idx);
        if (!store()->folders().UpdateFolderDb(old) || !store()->folders().SaveUniqueIdxForFolder(old)) {
          report.error = accountError(QStringLiteral("A folder's new id was not stored"));
          break;
        }
        if (!index().beginReset(old)) report.error = accountError(QStringLiteral("A folder's reset could not be stored"));
        ++report.renewed;
        known = old;
        break;
      }
      if (known) continue;
    }
    if (known) {
      bool changed = false;
      if (known->displayName() != f.displayName) {
        known->setDisplayName(f.displayName);
        changed = true;
      }
      if (known->parentFolderId() != f.parentFolderIdx) {
        known->setParentFolderId(f.parentFolderIdx);
        // Out of its old parent's children: the listing's end finds its new parent by id.
        if (const FolderPtr old = known->parentFolder())
          old->subFoldersx()->dataWithBlock([&](QList<FolderPtr>& children) {
            children.removeIf([&](const FolderPtr& c) { return c.get() == known.get(); });
          });
        known->setParentFolder({});
        changed = true;
      }
      if (role > 0 && known->standardFolderid() != role) {
        known->setStandardFolderid(role);
        changed = true;
      }
      if (changed) {
        known->calculateCleanedName();
        known->CheckIcon();
        ++report.changed;
        if (!store()->folders().UpdateFolderDb(known)) report.error = accountError(QStringLiteral("A folder's row was not updated"));
      }
      continue;
    }
    // The server id is the row's name too: display names repeat across the tree, ids do not.
    fresh.append({f.idx, f.displayName, f.parentFolderIdx, f.idx});
  }
  for (const FolderPtr& folder : store()->folders().AddFoldersDbFolderModelExchange(fresh)) {
    if (const qint64 role = roleOf(folder->uniqueIdx(), roles); role > 0) {
      folder->setStandardFolderid(role);
      if (!store()->folders().UpdateFolderDb(folder)) report.error = accountError(QStringLiteral("A folder's role was not stored"));
    }
    folder->CheckIcon();
    AddAccFolder(folder);
    ++report.added;
  }
  CheckFolders(Folders());
  AssignColorsx(true);
  AccountServices::notify(Notification(kFoldersUpdated));
  return report;
}

ExchangeListingReport ExchangeAccount::lastListing() const {
  std::lock_guard l(reportMutex_);
  return last_;
}

}  // namespace skylark
