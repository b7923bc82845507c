// The account kept only here, and the folder and operation hooks it shares with the POP account.
#include "backends/pop_local/LocalAccount.h"

#include <algorithm>

#include "accounts/AccountServices.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DetailLoader.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {

// The local folder set, in the order built; Spam is kept but not selectable.
const StoreFolderTemplate kLocalFolders[] = {
    {"Inbox", kFolderInbox, true},     {"Important", kFolderImportant, true}, {"Starred", kFolderStarred, true},
    {"Archive", kFolderArchive, true}, {"Trash", kFolderTrash, true},         {"Spam", kFolderSpam, false},
};

// Null when the account is gone, and also when the weak pointer leads to an account of another
// kind, so callers test one pointer for both.
std::shared_ptr<LocalAccount> localSelf(const std::weak_ptr<AccountModel>& weak) {
  return std::dynamic_pointer_cast<LocalAccount>(weak.lock());
}

// The cast is unchecked: the account passed in must really be a FolderAccount. It must also be
// held by a shared_ptr already, since shared_from_this throws otherwise, so this can't be used
// from a constructor.
std::shared_ptr<FolderAccount> folderOwner(AccountModel& account) {
  return std::static_pointer_cast<FolderAccount>(account.shared_from_this());
}

// In row-id order: a POP account's files lie in folders by row id, so rewriting their lists in
// that order stays in one folder at a time.
QList<LightModelPtr> byRowid(const QHash<qint64, LightModelPtr>& messages) {
  // The hash has one entry per row id but no order of its own; sorting the keys gives the order.
  QList<qint64> ids = messages.keys();
  std::sort(ids.begin(), ids.end());
  QList<LightModelPtr> out;
  out.reserve(ids.size());
  for (qint64 id : ids) out << messages.value(id);
  return out;
}

}  // namespace

void LocalAccount::Install(const InstallKey& key, std::shared_ptr<PopNeighbours> neighbours) {
  // The factory holds the neighbours by shared pointer, so each account it makes works with the
  // same object, and that object lives as long as the registration does.
  AccountModel::RegisterKind(key, AccountKind::Local, [neighbours] { return std::make_shared<LocalAccount>(neighbours); });
}

// Takes the place of the factory with an empty one, under the same key and kind that Install used.
void LocalAccount::Uninstall(const InstallKey& key) { AccountModel::RegisterKind(key, AccountKind::Local, nullptr); }

// The queue carries the recounts after operations and the permanent deletions, one at a time in
// the order they were handed over.
LocalAccount::LocalAccount(std::shared_ptr<PopNeighbours> neighbours)
    : neighbours_(std::move(neighbours)),
      localQueue_(SerialQueue::create(QStringLiteral("local.store"), QueuePriority::Background)) {}

// ---- Shared with the POP account ----

void LocalAccount::MakeStandardFolders(AccountModel& account, const StoreFolderTemplate* set, size_t count) {
  if (!account.store()) return;
  const auto self = folderOwner(account);
  for (size_t i = 0; i < count; ++i) {
    const StoreFolderTemplate& t = set[i];
    // A folder that already exists is only bound to the account again; its name, flags and row
    // stay as they are. This makes the call repeatable at every start without adding a second
    // Inbox.
    if (FolderPtr existing = account.GetStandardFolder(t.code)) {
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
    FolderPtr added = account.store()->folders().AddFolder(f);
    if (!added) added = f;  // shown all the same; the next start tries the row again
    added->CheckIcon();
    account.AddAccFolder(added);
  }
  // This pass also covers the folders that were not built above, such as the user's own and the
  // standard ones that were only bound again.
  for (const FolderPtr& f : account.AllRealFolders()) {
    f->setFetched(1);
    f->setFileSystemFolder(true);
  }
  account.CheckFolders(account.Folders());
  account.AssignColorsx(true);
  AccountServices::notify(Notification(kFoldersUpdated));
}

FolderPtr LocalAccount::CreateFolderIn(AccountModel& account, const QString& name, const FolderPtr& parent) {
  // The parent's path is put in front unless the name already carries it: "2020" under "Work"
  // becomes "Work/2020", while "Work/2020" under "Work" stays as it is.
  QString full = name;
  if (parent && !name.startsWith(parent->name() + QLatin1Char('/'))) full = parent->name() + QLatin1Char('/') + name;
  // Tested before the store is, so an existing folder is answered even for an account with no
  // store. Importing the same tree twice thus lands in the same folders.
  if (FolderPtr existing = account.isFolderPresentName(full)) return existing;
  if (!account.store()) return nullptr;
  FolderPtr f = FolderModel::init();
  f->setName(full);
  f->setStandardFolderid(0);
  f->setFetched(1);
  f->setFileSystemFolder(true);
  f->setSelectable(true);
  f->setAcc(folderOwner(account));
  f->CheckIcon();
  FolderPtr added = account.store()->folders().AddFolder(f);
  // As with the standard set, a folder whose row could not be written is still shown and returned;
  // callers get null only where there is no store.
  if (!added) added = f;
  added->calculateCleanedName();
  account.AddAccFolder(added);
  if (parent) {
    // The tree is linked both ways, the child in the parent's list and the parent in the child;
    // keep the two together.
    parent->subFoldersx()->addObject(added);
    added->setParentFolder(parent);
  }
  account.AssignColorsx(true);
  AccountServices::notify(Notification(kFoldersUpdated));
  return added;
}

QList<FolderPtr> LocalAccount::FolderTree(const AccountModel& account, const FolderPtr& folder) {
  QList<FolderPtr> tree;
  if (!folder) return tree;
  // The slash belongs to the prefix: for "Work" it takes in "Work/2020" but not "Workshop".
  const QString prefix = folder->name() + QLatin1Char('/');
  for (const FolderPtr& f : account.AllFolders()) {  // a disabled sub-folder moves with the rest
    if (f && !f->isVirtual() && (f == folder || f->name().startsWith(prefix))) tree << f;
  }
  // The list holds the folder itself even if the account no longer lists it, so callers can rely
  // on a non-null folder giving a non-empty tree.
  if (!tree.contains(folder)) tree.prepend(folder);
  return tree;
}

bool LocalAccount::RenameFolderTree(AccountModel& account, const FolderPtr& folder, const QString& name,
                                    QList<LightModelPtr>* touched) {
  // Code 0 marks a user folder; a folder with any other code keeps its name.
  if (!folder || name.isEmpty() || folder->standardFolderid() != 0) return false;
  const QString old = folder->name();
  if (name == old) return true;
  // Into its own sub-tree, or onto a folder that exists: nothing to carry it to.
  if (name.startsWith(old + QLatin1Char('/')) || account.isFolderPresentName(name)) return false;
  // Keyed by row id, so a message that lies in two folders of the tree is handed back once.
  QHash<qint64, LightModelPtr> messages;
  for (const FolderPtr& f : FolderTree(account, folder)) {
    // Only the front of the path changes. Renaming "Work" to "Jobs" cuts 4 characters from
    // "Work/2020" and puts "Jobs" before the remaining "/2020"; for the folder itself nothing
    // remains and the new name stands alone.
    f->setName(name + f->name().mid(old.size()));
    f->set_lessCleaned(QString());
    f->calculateCleanedName();
    // A folder without a row id has no row to update and is renamed in memory only.
    if (f->rowid() > 0 && !account.UpdateFolderDb(f)) return false;
    for (const LightModelPtr& m : f->Messages()) {
      if (m) messages.insert(m->rowid(), m);
    }
  }
  if (touched) *touched = byRowid(messages);
  AccountServices::notify(Notification(kFoldersUpdated));
  return true;
}

bool LocalAccount::DeleteFolderTree(AccountModel& account, const FolderPtr& folder, QList<LightModelPtr>* touched) {
  if (!folder || folder->standardFolderid() != 0) return false;
  const QList<FolderPtr> tree = FolderTree(account, folder);
  const FolderPtr trash = account.GetStandardFolder(kFolderTrash);
  // Gathered over the whole tree before the first message is changed, because RemoveFolder below
  // alters what the folders hold.
  QHash<qint64, LightModelPtr> messages;
  for (const FolderPtr& f : tree) {
    for (const LightModelPtr& m : f->Messages()) {
      if (m) messages.insert(m->rowid(), m);
    }
  }
  // A message that only the deleted folders held goes to Trash rather than out of sight: its
  // record (and a POP message's file) would otherwise stay on disk with no folder to show them.
  for (const LightModelPtr& m : messages) {
    // A claim from inside the tree does not count, as those folders go too, nor does one from a
    // folder whose code is above 50. User folders have code 0 and therefore count.
    bool elsewhere = false;
    for (const FolderPtr& f : m->Folders()) {
      if (f && !tree.contains(f) && f->standardFolderid() <= 50) elsewhere = true;
    }
    for (const FolderPtr& f : tree) m->RemoveFolder(f);
    // Runs after the tree's entries are removed. A message that was in "Work" and "Archive" just
    // loses "Work"; one that was only in "Work" and "Work/2020" ends up in Trash.
    if (!elsewhere && trash) m->AddForcingFolder(trash, m->rowid());
  }
  bool ok = true;
  for (qsizetype i = tree.size() - 1; i >= 0; --i) {  // the deepest first: a parent's row outlives its children's
    const FolderPtr& f = tree.at(i);
    // One row that can't be deleted does not stop the others: the loop goes on and the answer
    // turns false.
    if (f->rowid() > 0 && account.store() && !account.store()->folders().DeleteFolderDb(f)) ok = false;
    account.RemoveAccFolder(f);
  }
  if (trash) trash->UpdateUnread();
  if (touched) *touched = byRowid(messages);
  AccountServices::notify(Notification(kFoldersUpdated));
  return ok;
}

void LocalAccount::CompleteAtOnce(AccountModel& account, const OpModelPtr& op) {
  if (!op) return;
  // Done in full here: the undo inverts what was executed, so every message of every set counts.
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    // Handing the set its own full uid list marks all of it as executed.
    if (set) set->ExecutedMessagesByUid(set->uids());
  }
  // The user's marks wait for no server here: the maps forget them at once.
  if (op->opType() == kOpTypeMark) {
    const qint64 mark = op->mark();
    for (const LightModelPtr& m : op->messages()) {
      if (!m) continue;
      // Marks 3 and 4 clear the user's starring entry, marks 1 and 2 the unread entry; other marks
      // leave both maps alone.
      if (mark == 3 || mark == 4) account.removeUserStarring(m->rowid());
      if (mark == 1 || mark == 2) account.removeUserUnreading(m->rowid());
    }
  }
  // Set last, once the executed messages and the maps are in their final state.
  op->setStatus(kOpStatusCompleted);
}

void LocalAccount::RecountAfter(const OpModelPtr& op, const std::shared_ptr<SerialQueue>& queue,
                                const std::shared_ptr<PopNeighbours>& neighbours) {
  if (!op || !queue) return;
  // The folders are picked out here, on the caller's thread, and each is taken once. The queued
  // block holds them by value, so it reads nothing from the operation later and does not need the
  // account to be alive.
  QList<FolderPtr> folders;
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    if (set && set->folder() && !folders.contains(set->folder())) folders << set->folder();
  }
  if (op->folderTo() && !folders.contains(op->folderTo())) folders << op->folderTo();
  queue->async([folders, neighbours] {
    for (const FolderPtr& f : folders) f->UpdateUnread();
    if (neighbours) neighbours->FolderCountChanged();
  });
}

QList<LightModelPtr> LocalAccount::Unclaimed(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) {
  QList<LightModelPtr> gone;
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    // A message another folder still holds keeps its record (and a POP message its file).
    bool elsewhere = false;
    for (const FolderPtr& f : m->Folders()) {
      // The folder being emptied is recognised by pointer or by row id, so a second object for the
      // same row is not taken for another claim. For a message in Trash and Archive, deleting from
      // Trash keeps the record; a message in Trash alone is returned. With a null folder, any
      // folder with a code up to 50 counts as a claim.
      if (f && f != folder && f->standardFolderid() <= 50 && f->rowid() != (folder ? folder->rowid() : -1)) elsewhere = true;
    }
    if (!elsewhere) gone << m;
  }
  return gone;
}

// Sets the status and nothing else, unlike CompleteAtOnce: the executed lists and the user's marks
// are not touched. An empty list succeeds too.
bool LocalAccount::CompleteRuleOps(const QList<OpModelPtr>& ops) {
  for (const OpModelPtr& op : ops) {
    if (op) op->setStatus(kOpStatusCompleted);
  }
  return true;
}

// ---- Store ----

std::optional<QByteArray> LocalAccount::DataBasicForLm(const LightModelPtr& lm) {
  const MessageStorePtr store = messages();
  // A record with no row id yet has no stored source to ask for, so the answer is empty without a
  // query.
  if (!lm || lm->rowid() <= 0 || !store) return std::nullopt;
  return store->details().ExtendRfcDataForRowid(lm->rowid());
}

// ---- Import ----

bool LocalAccount::ImportData(const QByteArray& data, const FolderPtr& folder) {
  // Runs to its end on the calling thread, and waits first if another import into this account is
  // under way. True also means a message that was already there.
  return LocalImport(std::static_pointer_cast<AccountModel>(shared_from_this()), neighbours_).ImportMessage(data, folder);
}

void LocalAccount::ImportPaths(const QStringList& paths, const FolderPtr& target, std::shared_ptr<ImportProgressPort> port,
                               std::function<void(const ImportSummary&)> done) {
  // Returns as soon as the work is queued; the outcome arrives through the callback.
  LocalImport::Start(std::static_pointer_cast<AccountModel>(shared_from_this()), neighbours_, paths, target, std::move(port),
                     std::move(done));
}

// ---- Folders ----

void LocalAccount::UpdateAccFolders() {
  // The base class goes first, then the set is completed: whatever GetStandardFolder finds by then
  // is bound again rather than built.
  AccountModel::UpdateAccFolders();
  MakeStandardFolders(*this, kLocalFolders, std::size(kLocalFolders));
}

FolderPtr LocalAccount::CreateFolder(const QString& name, const FolderPtr& parent) { return CreateFolderIn(*this, name, parent); }

bool LocalAccount::UpdateFolder(const FolderPtr& folder, const QString& name) {
  // Local messages have no property lists: the records follow the folder by its row id.
  return RenameFolderTree(*this, folder, name, nullptr);
}

bool LocalAccount::DeleteFolder(const FolderPtr& folder) {
  QList<LightModelPtr> touched;
  const bool ok = DeleteFolderTree(*this, folder, &touched);
  // Each record saved its folder map as it changed; the rows are drawn again.
  if (neighbours_ && !touched.isEmpty()) neighbours_->ReloadMessages(touched);
  return ok;
}

void LocalAccount::RefreshMails(const FolderPtr& folder) {
  if (folder) folder->UpdateUnread();
}

// ---- Operations ----

void LocalAccount::completeHere(const OpModelPtr& op) {
  // The operation is completed before its folders are recounted; the caller gets back a finished
  // operation while the counts follow from the queue.
  CompleteAtOnce(*this, op);
  RecountAfter(op, localQueue_, neighbours_);
}

void LocalAccount::CopyMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void LocalAccount::MoveMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void LocalAccount::DeleteMessagesToFolderOpSingle(const OpModelPtr& op) { completeHere(op); }
void LocalAccount::MarkMessagesOp(const OpModelPtr& op) { completeHere(op); }

void LocalAccount::CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) {
  // Claims are read now, on the caller's thread, so a change to a message's folders after this
  // call does not alter what is deleted.
  const QList<LightModelPtr> gone = Unclaimed(messages, folder);
  if (gone.isEmpty()) return;
  // A waiting deletion does not keep the account alive. If the account is gone when its turn
  // comes, the block returns and the rows stay.
  std::weak_ptr<AccountModel> weak = weak_from_this();
  localQueue_->async([weak, gone] {
    const auto self = localSelf(weak);
    const MessageStorePtr store = self ? self->messages() : nullptr;
    if (!store) return;
    for (const LightModelPtr& m : gone) {
      // A row that fails is logged and the rest are still tried; the reload below names all of
      // them either way.
      if (!store->rows().DeleteMessageAndBodyForMessage(m))
        SystemLog(kLogWordError, QStringLiteral("DeleteMessageAndBodyForMessage %1").arg(m->rowid()));
    }
    if (self->neighbours()) self->neighbours()->ReloadMessages(gone);
  });
}

void LocalAccount::flushDeletions() {
  // The queue is serial, so an empty block that is waited for returns only after the deletions and
  // recounts queued before it have run.
  localQueue_->sync([] {});
}

// ---- Rule actions ----

bool LocalAccount::MarkRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) { return CompleteRuleOps(p.markOps); }
bool LocalAccount::CopyRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) { return CompleteRuleOps(p.copyOps); }
bool LocalAccount::MoveRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) { return CompleteRuleOps(p.moveOps); }
bool LocalAccount::DeleteRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel& p) {
  return CompleteRuleOps(p.deleteOps);
}

}  // namespace skylark
