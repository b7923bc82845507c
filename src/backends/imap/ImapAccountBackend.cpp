// The IMAP account's sync as pool operations.
#include "backends/imap/ImapAccountBackend.h"

#include "platform/foundation/ErrorReport.h"
#include "backends/imap/ImapMessageOperations.h"
#include "backends/imap/ImapPoolOperation.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/SLOperation.h"
#include "accounts/SLQueue.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {
// The pool type of the inbox poll: none of its own.
constexpr qint64 kOpInboxPoll = 30;

std::shared_ptr<ImapSyncNeighbours> orNull(std::shared_ptr<ImapSyncNeighbours> n) {
  if (n) return n;
  SystemLog(kLogWordError, QStringLiteral("An IMAP back end without its sync neighbours: what it finds reaches no one"));
  return std::make_shared<ImapSyncNeighbours>();
}
Error noPool() { return Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no connections")); }

// The server's refusal of a folder command is its answer: kept for the caller instead of being
// left on the connection, where the pool would run the command again. A broken link is left
// there, so the command runs again on a fresh connection.
std::optional<Error> refusalOrRetry(const Error& e, int commandCode, Error& refusal) {
  if (e.domain == kMailErrorDomain && e.code == commandCode) {
    refusal = e;
    return std::nullopt;
  }
  return e;
}
}  // namespace

ImapAccountBackend::ImapAccountBackend(const AccountModelPtr& account, std::shared_ptr<ImapSyncNeighbours> neighbours)
    : account_(account),
      neighbours_(orNull(std::move(neighbours))),
      // The account's own message operations: the detail loads it answers read through the same
      // row caches that this back end's writes invalidate.
      messages_(account->messages()),
      sync_(*this, *neighbours_),
      idle_(*this) {}

QList<FolderPtr> ImapAccountBackend::Folders() {
  const auto a = account_.lock();
  return a ? a->Folders() : QList<FolderPtr>{};
}
bool ImapAccountBackend::GoOn() const {
  const auto a = account_.lock();
  return a && a->GoOn();
}
bool ImapAccountBackend::downloadAttachments() const {
  const auto a = account_.lock();
  return a && a->downloadAttachments();
}

bool ImapAccountBackend::firstRound() const {
  const auto a = account_.lock();
  return a && a->settings().firstRound;
}
qint64 ImapAccountBackend::fetchChoose() const {
  const auto a = account_.lock();
  return a ? a->settings().fetchChoose : 100;
}
double ImapAccountBackend::fetchTime() const {
  const auto a = account_.lock();
  return a ? a->settings().fetchTime : 0;
}
bool ImapAccountBackend::isUnreadingByUser(qint64 rowid) const {
  const auto a = account_.lock();
  return a && a->isUnreadingByUser(rowid);
}
bool ImapAccountBackend::isStarringByUser(qint64 rowid) const {
  const auto a = account_.lock();
  return a && a->isStarringByUser(rowid);
}
void ImapAccountBackend::addInError(const Error& cause) {
  if (const auto a = account_.lock()) a->addInError(cause);
}
void ImapAccountBackend::resetInError() {
  if (const auto a = account_.lock()) a->resetInError();
}
void ImapAccountBackend::directlyInError(const Error& cause) {
  if (const auto a = account_.lock()) a->directlyInError(cause);
}

void ImapAccountBackend::FolderNeedsFetch(const FolderPtr&) {
  // Before the start the load's own fetch follows; after it, the fetch may have ended already.
  if (const auto a = account_.lock(); a && a->started()) a->StartFetch();
}

void ImapAccountBackend::MarkMessagesSpecific(const QList<LightModelPtr>& records, qint64 markCode,
                                              MCOIMAPSession& session) {
  const auto operations = operations_.lock();
  const auto a = account_.lock();
  const auto pool = a ? a->connQueue() : nullptr;
  if (!operations || !pool) return;
  // The check runs on one of the pool's connections (the IDLE and events ones among them): the
  // store goes out on it, and a failure stays on it for the pool operation to see.
  for (const ConnectionPtr& c : pool->connections()) {
    const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(c);
    if (imap && imap->session() == &session) return operations->MarkMessagesSpecific(records, markCode, *imap);
  }
}

QList<FolderPtr> ImapAccountBackend::serverFolders() {
  const auto a = account_.lock();
  return a ? a->AllRealImapFolders() : QList<FolderPtr>{};
}
void ImapAccountBackend::addFolder(const FolderPtr& folder) {
  if (const auto a = account_.lock()) a->AddAccFolder(folder);
}
void ImapAccountBackend::removeFolder(const FolderPtr& folder) {
  if (const auto a = account_.lock()) a->RemoveAccFolder(folder);
}
void ImapAccountBackend::foldersGone(const QList<FolderPtr>& folders) {
  QHash<qint64, FolderPtr> byId;
  for (const FolderPtr& f : folders)
    if (f) byId.insert(f->rowid(), f);
  if (byId.isEmpty()) return;
  const MessageRows::FolderRemoval out = messages_->rows().RemoveFolderMessages([&](qint64 id) { return byId.contains(id); }, byId);
  if (!out.ok) SystemLog(kLogWordError, QStringLiteral("The messages of %1 removed folders were not all removed").arg(byId.size()));
  for (const FolderPtr& f : std::as_const(byId)) neighbours_->RemoveLayoutMessages(f, out.kept + out.deleted);
}

FolderPtr ImapAccountBackend::inbox() const {
  const auto a = account_.lock();
  return a ? a->GetStandardFolder(kFolderInbox) : nullptr;
}

Error ImapAccountBackend::run(qint64 type, int priority, Work work, bool blocking, std::function<void(const Error&)> completion,
                              bool idleConnection) {
  const auto a = account_.lock();
  const auto pool = a ? a->connQueue() : nullptr;
  if (!pool) {
    const Error e = noPool();
    if (completion) completion(e);
    return e;
  }
  auto op = MakeImapOperation(type, priority, std::move(work));
  if (completion) op->setCompletion(std::move(completion));
  if (idleConnection) return pool->slIdleBlockingOperationWith(op);
  if (!blocking) {
    pool->slOperationWith(op);
    return {};
  }
  return pool->slBlockingOperationWith(op);
}

FolderListOutcome ImapAccountBackend::listFolders(MCOIMAPSession& session) {
  const auto a = account_.lock();
  if (!a) {
    FolderListOutcome none;
    none.error = noPool();
    return none;
  }
  const FolderListOutcome out = skylark::UpdateAccFolders(session, a->settings().imapRootVar, a->isGmail(), folderRows(), *this);
  // The account's folder list changed: the sidebar and the folder tree read it again.
  if (out.changed) AccountServices::notify(Notification(kFoldersUpdated));
  // Mail for a role whose folder is gone goes to another one from now on: the user hears it once.
  for (const FolderMergePlan::RoleFallback& fb : out.fellBack) {
    const QString note = RoleFallbackNote(fb);
    SystemLog(kLogWordDebug, QStringLiteral("%1: %2").arg(a->mail(), note));
    AccountServices::alert(note);
  }
  return out;
}

Error ImapAccountBackend::UpdateAccFolders() {
  if (!account_.lock()) return noPool();
  return run(kOpFolderList, 0, [this](MCOIMAPSession& s) -> std::optional<Error> {
    const FolderListOutcome out = listFolders(s);
    if (!out.error.ok()) return out.error;
    return std::nullopt;
  });
}

QChar ImapAccountBackend::delimiter() const {
  const auto a = account_.lock();
  const QString d = a ? a->pathDelimiter() : QString();
  return d.isEmpty() ? QChar() : d.front();
}

FolderPtr ImapAccountBackend::CreateFolder(const QString& name, Error* error) {
  const auto a = account_.lock();
  if (!a || name.isEmpty()) {
    if (error) *error = Error(kSkylarkErrorDomain, 2, QStringLiteral("No folder name"));
    return nullptr;
  }
  const bool gmail = a->isGmail();
  const QString root = a->settings().imapRootVar;
  FolderPtr made;
  Error refused;
  Error e = run(kOpCreateFolder, 4, [&](MCOIMAPSession& s) -> std::optional<Error> {
    if (Error e = s.createFolder(name)) return refusalOrRetry(e, MailErrorCreate, refused);
    // The listing makes the folder's row with the flags and code the server gives it.
    const FolderListOutcome out = skylark::UpdateAccFolders(s, root, gmail, folderRows(), *this);
    if (out.changed) AccountServices::notify(Notification(kFoldersUpdated));
    for (const FolderPtr& f : serverFolders())
      if (f->name() == name) made = f;
    if (!made) refused = Error(kSkylarkErrorDomain, 3, QStringLiteral("The new folder is not in the server's listing"));
    return std::nullopt;
  });
  if (e.ok()) e = refused;
  if (error) *error = e;
  return e.ok() ? made : nullptr;
}

Error ImapAccountBackend::RenameFolder(const FolderPtr& folder, const QString& newName) {
  if (!folder || newName.isEmpty()) return Error(kSkylarkErrorDomain, 2, QStringLiteral("No folder name"));
  const QChar d = delimiter();
  Error refused;
  const Error e = run(kOpFolderUpdate, 4, [&](MCOIMAPSession& s) -> std::optional<Error> {
    if (Error e = s.renameFolder(folder->name(), newName)) return refusalOrRetry(e, MailErrorRename, refused);
    const QList<FolderPtr> known = serverFolders();
    RenameFolderTree(known, folder, newName, d, folderRows());
    // The folder now hangs under the folder its new path names (none at the top).
    const QString parentPath = d.isNull() || !newName.contains(d) ? QString() : newName.section(d, 0, -2);
    FolderPtr parent;
    for (const FolderPtr& f : known)
      if (!parentPath.isEmpty() && f != folder && f->name() == parentPath) parent = f;
    if (const FolderPtr old = folder->parentFolder(); old && old != parent)
      old->subFoldersx()->dataWithBlock([&](QList<FolderPtr>& children) { children.removeAll(folder); });
    if (parent)
      parent->InsertSubFolder(folder);
    else
      folder->setParentFolder(nullptr);
    AccountServices::notify(Notification(kFoldersUpdated));
    return std::nullopt;
  });
  return e.ok() ? refused : e;
}

Error ImapAccountBackend::DeleteFolder(const FolderPtr& folder) {
  if (!folder) return Error(kSkylarkErrorDomain, 2, QStringLiteral("No folder"));
  const QChar d = delimiter();
  bool all = true;
  // What the server refused is logged per folder; the ones it took are gone from the store.
  const Error e = run(kOpFolderDelete, 4, [&](MCOIMAPSession& s) -> std::optional<Error> {
    all = DeleteFolderTree(s, folder, d, folderRows(), *this);
    AccountServices::notify(Notification(kFoldersUpdated));
    return std::nullopt;
  });
  if (!e.ok()) return e;
  return all ? Error() : Error(kSkylarkErrorDomain, 4, QStringLiteral("Some folders could not be removed"));
}

Error ImapAccountBackend::CheckFolder(const FolderPtr& folder, int mode, int priority, bool blocking,
                                      std::function<void(const Error&)> completion) {
  if (!folder) {
    if (completion) completion({});  // nothing to check: done
    return {};
  }
  return run(
      kOpCheckFolder, priority,
      [this, folder, mode](MCOIMAPSession& s) -> std::optional<Error> {
        const Result r = sync_.check().CheckFolderNgx(s, folder, mode);
        if (!r.err) savedForExtensions(folder);
        // The server says the folder is not there: the list follows the server at once, which
        // removes it (or finds it renamed) instead of showing what it held.
        if (r.err && r.err->domain == kMailErrorDomain && r.err->code == MailErrorNonExistentFolder) {
          const FolderListOutcome listed = listFolders(s);
          if (listed.error.ok() && folder->disabled()) return std::nullopt;
        }
        return r.err;
      },
      blocking, std::move(completion));
}

void ImapAccountBackend::savedForExtensions(const FolderPtr& folder) {
  // The extensions list an account's newest messages of Inbox, To Do and Memo from these files.
  if (const auto account = account_.lock()) account->saveToAppGroup(folder);
}

Error ImapAccountBackend::FirstRoundFetch() {
  const FolderPtr box = inbox();
  if (!box) return {};
  return CheckFolder(box, kCheckNormal, 8, true);
}

Error ImapAccountBackend::RefreshMails(const FolderPtr& folder) {
  if (!folder) return {};
  // The folder first, as asked (a folder the server no longer has lists the folders at once),
  // then the folder list, so the user sees the server's folders as they are now. A listing that
  // fails is logged: the refresh's own answer is the folder's.
  sync_.check().askAgainForTooLarge(folder);
  const Error checked = CheckFolder(folder, kCheckNormal, 4, true);
  const Error listed = run(kOpFolderList, 4, [this](MCOIMAPSession& s) -> std::optional<Error> {
    const FolderListOutcome out = listFolders(s);
    if (!out.error.ok()) return out.error;
    return std::nullopt;
  });
  reportError(listed, QStringLiteral("listing the folders after a refresh"));
  return checked;
}

Error ImapAccountBackend::FastUpdate() {
  const FolderPtr box = inbox();
  if (!box) return {};
  return run(kOpCheckUpdates, 4, [this, box](MCOIMAPSession& s) -> std::optional<Error> {
    const std::optional<Result> r = sync_.CheckUpdates(s, box, true);
    return r ? r->err : std::nullopt;
  });
}

Error ImapAccountBackend::InboxPoll() {
  if (!GoOn()) return {};
  const FolderPtr box = inbox();
  if (!box) return {};
  return run(kOpInboxPoll, 0, [this, box](MCOIMAPSession& s) -> std::optional<Error> {
    const Result r = sync_.check().CheckFolderNgx(s, box, kCheckNormal);
    if (!r.err) savedForExtensions(box);
    return r.err;
  });
}

Error ImapAccountBackend::FoldersPoll() {
  if (!GoOn()) return {};
  return run(kOpCheckAll, -4, [this](MCOIMAPSession& s) -> std::optional<Error> {
    // The folder list follows the server at every folder timer; the checks below see the result.
    if (const FolderListOutcome listed = listFolders(s); !listed.error.ok()) {
      SystemLog(kLogWordError, QStringLiteral("FoldersPoll listing %1").arg(listed.error.description));
      // A server that stopped answering ends the pass here, the account saying so at once: each
      // check would wait for it again.
      if (mailServerStoppedAnswering(listed.error)) {
        directlyInError(listed.error);
        return listed.error;
      }
    }
    const std::optional<Result> r = sync_.CheckAll(s, kCheckNormal);
    return r ? r->err : std::nullopt;
  });
}

Error ImapAccountBackend::FetchUntilComplete() {
  Error last;
  // Each pass is its own operation at the lowest priority: between two passes every operation
  // that waits for the pool runs first.
  // A pass that got no folder further ends the fetch: a folder whose check has stored no rows
  // yet has nothing to go below, and asking again at once would only keep a connection and the
  // server busy. Its check asks for the fetch again once it holds rows (FolderNeedsFetch).
  while (GoOn() && !sync_.AllFetched()) {
    bool moved = false;
    last = run(kOpFetchFolder, -8, [this, &moved](MCOIMAPSession& s) { return sync_.FetchPass(s, &moved); });
    if (!last.ok() || !moved) break;
  }
  return last;
}

ImapIdle::Outcome ImapAccountBackend::Idlex() {
  const FolderPtr box = inbox();
  ImapIdle::Outcome outcome = ImapIdle::Outcome::Off;
  if (!box || !idle_.canIdle()) return outcome;
  {
    std::lock_guard l(idleMutex_);
    ++idleRuns_;
  }
  // The outcome carries the IDLE's failure to the caller.
  (void)run(
      kOpFolderIdle, 0,
      [this, box, &outcome](MCOIMAPSession& s) -> std::optional<Error> {
        Error e;
        outcome = idle_.RunOnce(s, box, &e);
        // Ended for sleep: the link goes now, not when the server drops it in the night.
        if (outcome == ImapIdle::Outcome::Interrupted && !GoOn()) s.disconnect();
        if (outcome == ImapIdle::Outcome::Failed) return e;
        return std::nullopt;
      },
      true, {}, true);
  {
    std::lock_guard l(idleMutex_);
    --idleRuns_;
  }
  idleEnded_.notify_all();
  if (outcome == ImapIdle::Outcome::Changed && GoOn()) reportError(FastUpdate(), QStringLiteral("the update after IDLE"));
  return outcome;
}

bool ImapAccountBackend::idling() const {
  std::lock_guard l(idleMutex_);
  return idleRuns_ > 0;
}

void ImapAccountBackend::CloseForSleep() {
  const auto a = account_.lock();
  const auto pool = a ? a->connQueue() : nullptr;
  const auto imap = pool ? std::dynamic_pointer_cast<CTCoreAccountImap>(pool->idleConnection()) : nullptr;
  if (imap && imap->session()) idle_.interrupt(*imap->session());
  std::unique_lock l(idleMutex_);
  idleEnded_.wait_for(l, kSleepIdleBound, [this] { return idleRuns_ == 0; });
}

}  // namespace skylark
