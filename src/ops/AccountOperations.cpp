// One account's operations: routing, the copy, move and remove builders, permanent deletion,
// marks, revert and redo.
#include "ops/AccountOperations.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

#include "accounts/AccountModel.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "model/UidFlags.h"
#include "ops/Operations.h"
#include "ops/PickedList.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadFaults.h"

namespace skylark {

namespace {

bool same(const FolderPtr& a, const FolderPtr& b) { return a && b && a->isEqualToFolderModel(b); }

qint64 code(const FolderPtr& f) { return f ? f->standardFolderid() : 0; }

}  // namespace

AccountOperations::AccountOperations(const AccountModelPtr& account, const std::shared_ptr<Operations>& history,
                                     std::shared_ptr<OpsListPort> list)
    : account_(account), history_(history), list_(list ? std::move(list) : std::make_shared<OpsListPort>()),
      marks_(SerialQueue::create(QStringLiteral("queueMarkMessages %1").arg(account ? account->mail() : QString()))) {}

bool AccountOperations::isGmail() const {
  const AccountModelPtr a = account();
  return a && a->isGmailAccount();
}

FolderPtr AccountOperations::standard(qint64 c) const {
  const AccountModelPtr a = account();
  return a ? a->GetStandardFolder(c) : nullptr;
}

// ---- Entry points ----

void AccountOperations::CopyMessages(const QList<LightModelPtr>& messages, const FolderPtr& toFolder, bool synch) {
  const FolderPtr from = list_->GetRealSelectedFolderForAccount(account());
  if (!from) return SystemLog(kLogWordError, QStringLiteral("CopyMessagesToFolder from not found"));
  ProxyMessagesFolderx(messages, from, toFolder, synch, kOpTypeCopy);
}

void AccountOperations::MoveMessages(const QList<LightModelPtr>& messages, const FolderPtr& toFolder, bool synch) {
  const FolderPtr from = list_->GetRealSelectedFolderForAccount(account());
  if (!from) return SystemLog(kLogWordError, QStringLiteral("MoveMessagesToFolderfolder from not found"));
  ProxyMessagesFolderx(messages, from, toFolder, synch, kOpTypeMove);
}

void AccountOperations::MoveMessages(const QList<LightModelPtr>& messages, const FolderPtr& fromFolder, const FolderPtr& toFolder,
                                     bool synch) {
  ProxyMessagesFolderx(messages, fromFolder, toFolder, synch, kOpTypeMove);
}

void AccountOperations::DeleteMessages(const QList<LightModelPtr>& messages, const FolderPtr& fromFolder, bool synch) {
  ProxyMessagesFolderx(messages, fromFolder, nullptr, synch, kOpTypeRemove);
}

void AccountOperations::ProxyMessagesFolderx(const QList<LightModelPtr>& messages, const FolderPtr& from, const FolderPtr& to,
                                             bool synch, qint64 op) {
  if (messages.isEmpty()) return;
  QList<LightModelPtr> local, server;
  for (const LightModelPtr& m : messages) {
    if (m) (m->isLocal() ? local : server) << m;
  }
  if (!local.isEmpty() && (op == kOpTypeMove || op == kOpTypeCopy)) list_->TransferLocalMessages(local, to, op == kOpTypeMove);
  if (server.isEmpty()) return;
  if (to && to->isLocalTag()) {
    for (const LightModelPtr& m : server) m->CopyToFolder(to);
    return;
  }
  const bool gmail = from && isGmail();
  switch (op) {
    case kOpTypeMove: {
      if (from && from->isLocalTag()) {
        for (const LightModelPtr& m : server) m->RemoveFolder(from);
        CopyMessagesToFolderOp(server, from, to, synch);
        list_->RemoveLayoutMessages(server);
        return;
      }
      if (gmail && code(from) == kFolderAllMail) return void(CopyMessagesToFolderOp(server, from, to, synch));
      if (gmail && (code(to) == kFolderStarred || code(to) == kFolderImportant) && code(from) != kFolderSpam &&
          code(from) != kFolderArchive && code(from) != kFolderTrash)
        return void(CopyMessagesToFolderOp(server, from, to, synch));
      if (to) {
        QList<LightModelPtr> inTarget;
        for (const LightModelPtr& m : server) {
          if (m->FolderUidsCount() > 1 && m->UidForFolderId(to->rowid()) != 0) inTarget << m;
        }
        if (!inTarget.isEmpty()) DeleteMessagesToFolderOp(inTarget, to, synch);
      }
      MoveMessagesToFolderOp(server, from, to, synch);
      return;
    }
    case kOpTypeCopy:
      if (gmail && (code(from) == kFolderSpam || code(from) == kFolderTrash)) return void(MoveMessagesToFolderOp(server, from, to, synch));
      CopyMessagesToFolderOp(server, from, to, synch);
      return;
    case kOpTypeRemove: {
      if (!from || from->isVirtual() || code(from) == kFolderTrash) return;
      const FolderPtr trash = standard(kFolderTrash);
      if (gmail) {
        if (code(from) == kFolderAllMail || code(from) == kFolderSpam) {
          if (trash) MoveMessagesToFolderOp(server, from, trash, synch);
          return;
        }
        DeleteMessagesToFolderOp(server, from, synch);
        return;
      }
      // A message the account holds in this folder only would be lost: it goes to Trash. Only
      // copies the server confirmed count; a placeholder may never have reached it.
      const AccountModelPtr a = account();
      QList<LightModelPtr> single, several;
      for (const LightModelPtr& m : server) {
        int confirmed = 0;
        m->forEachFolderEntry([&](const FolderEntry& e) {
          if (e.uid < 1 || e.folder == from->rowid()) return;
          const FolderPtr f = a ? a->isFolderPresentId(e.folder) : nullptr;
          if (f && !f->isLocalTag() && !f->isFileSystemFolder() && !f->isVirtual()) ++confirmed;
        });
        (confirmed == 0 ? single : several) << m;
      }
      if (!single.isEmpty() && trash) MoveMessagesToFolderOp(single, from, trash, synch);
      if (!several.isEmpty()) DeleteMessagesToFolderOp(several, from, synch);
      return;
    }
    default: return;
  }
}

// ---- Dry runs ----

// Gathers a dry run's groups as the messages come, in the request's order; each group's list of
// messages, and the list of every message taken, share the request's storage for as long as
// they follow it item for item.
class AccountOperations::PlanBuilder {
 public:
  explicit PlanBuilder(const QList<LightModelPtr>& request) : request_(request), taken_(request) {}

  // Message `at` of the request goes from `source`, under `uid` there.
  void add(qsizetype at, const FolderPtr& source, qint64 uid, bool elsewhere) {
    if (at != lastAt_) {
      taken_.keep(at, request_[at]);
      lastAt_ = at;
    }
    Building& g = groupFor(source, elsewhere, at);
    g.messages.keep(at, request_[at]);
    g.uids.append(uid);
  }

  Plan finish() {
    Plan out;
    out.groups.reserve(building_.size());
    for (Building& b : building_) out.groups.push_back({std::move(b.source), b.elsewhere, b.messages.take(), std::move(b.uids)});
    out.messages = taken_.take();
    return out;
  }

 private:
  struct Building {
    FolderPtr source;
    bool elsewhere;
    PickedList<LightModelPtr> messages;
    QList<qint64> uids;
  };
  // Few folders: the one of the message before, else a short walk.
  Building& groupFor(const FolderPtr& source, bool elsewhere, qsizetype at) {
    if (last_ < building_.size() && building_[last_].source == source) return building_[last_];
    for (size_t i = 0; i < building_.size(); ++i) {
      if (building_[i].source == source || same(building_[i].source, source)) {
        last_ = i;
        return building_[i];
      }
    }
    last_ = building_.size();
    building_.push_back({source, elsewhere, PickedList<LightModelPtr>(request_), {}});
    building_.back().uids.reserve(request_.size() - at);
    return building_.back();
  }

  const QList<LightModelPtr>& request_;
  PickedList<LightModelPtr> taken_;
  std::vector<Building> building_;
  size_t last_ = 0;
  qsizetype lastAt_ = -1;
};

AccountOperations::Plan AccountOperations::planCopyOrMove(const QList<LightModelPtr>& messages, const FolderPtr& from,
                                                          const FolderPtr& to) const {
  const AccountModelPtr a = account();
  if (!a) return {};
  const FolderPtr allMail = a->GetStandardFolder(kFolderAllMail);
  const qint64 fromId = from->rowid(), toId = to->rowid();
  PlanBuilder plan(messages);
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const LightModelPtr& m = messages[i];
    if (!m) continue;
    // Both uids from one look at the message's entries.
    qint64 inFrom = 0, inTo = 0;
    m->forEachFolderEntry([&](const FolderEntry& e) {
      if (e.folder == fromId) inFrom = e.uid;
      if (e.folder == toId) inTo = e.uid;
    });
    // Already in the target once the server said so; a placeholder (a move whose server step
    // never answered, as after a crash) is no copy, and the message is moved again.
    if (inTo > 0) continue;
    if (inFrom >= 1) {
      plan.add(i, from, inFrom, false);
      continue;
    }
    // From a folder that holds it for sure: All Mail first, else the first confirmed one.
    FolderPtr source;
    if (allMail && m->UidForFolderId(allMail->rowid()) > 0) {
      source = allMail;
    } else {
      for (const FolderEntry& e : m->FolderEntriesSnapshot()) {
        if (e.uid < 1) continue;
        const FolderPtr f = a->isFolderPresentId(e.folder);
        if (f && !f->disabled() && f->standardFolderid() <= 50 && !same(f, to)) {
          source = f;
          break;
        }
      }
    }
    if (!source) {
      SystemLog(kLogWordError, QStringLiteral("PrepareMessagesFor Cannot find folder from"));
      continue;
    }
    plan.add(i, source, m->UidForFolderId(source->rowid()), true);
  }
  return plan.finish();
}

AccountOperations::Plan AccountOperations::planRemove(const QList<LightModelPtr>& messages, const FolderPtr& from) {
  const qint64 fromId = from->rowid();
  PlanBuilder plan(messages);
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (!messages[i]) continue;
    const qint64 uid = messages[i]->UidForFolderId(fromId);
    if (uid > 0) plan.add(i, from, uid, false);
  }
  return plan.finish();
}

QList<OpFoldersMessagesPtr> AccountOperations::sets(const Plan& plan) {
  QList<OpFoldersMessagesPtr> out;
  out.reserve(qsizetype(plan.groups.size()));
  for (const Group& g : plan.groups) out << std::make_shared<OpFoldersMessages>(g.source, g.messages, g.uids);
  return out;
}

void AccountOperations::changeLocally(const Group& group, bool leave, const FolderPtr& to) const {
  const AccountModelPtr a = account();
  const FolderPtr& source = group.source;
  const qint64 sourceId = source->rowid();
  const bool sourceCached = LightModel::cachable(source);
  // Plain arrays, not maps: a message costs no node of its own. The uids leaving the source, the
  // messages entering the target and those whose rows are written are most often the group's own
  // lists, shared: the step makes no array of its own a message long.
  PickedList<qint64> gone(group.uids);
  PickedList<LightModelPtr> arrived(group.messages), changed(group.messages);
  const qint64 toId = to ? to->rowid() : 0;
  const bool ownUid = to && (to->isLocalTag() || to->isFileSystemFolder());
  const bool toCached = LightModel::cachable(to);
  // The source skips what is moving out of it by Message-ID. On the main thread a message whose
  // id is not in memory is not read from its store here: it is read on a worker and added then.
  const bool fromMain = leave && ThreadFaults::mainThreadServing();
  QList<LightModelPtr> idsToRead;
  for (qsizetype i = 0; i < group.messages.size(); ++i) {
    const LightModelPtr& m = group.messages[i];
    if (fromMain) {
      LightModel::DetailsFromMemory memoryOnly;
      source->AddMovingMessage(m);
      if (memoryOnly.missed()) idsToRead << m;
    } else if (leave) {
      source->AddMovingMessage(m);
    }
    if (!m->hasFolderMap()) continue;
    FolderEntry entry;
    // A message's list of folders is dropped, not rebuilt: the next reader makes it afresh,
    // which for most messages is the refresh, off the main thread.
    bool recache = false;
    const qint64 uid = ownUid ? m->rowid() : -m->rowid();
    if (leave && to && m->MoveFolderEntry(sourceId, toId, uid, &entry)) {
      // Most messages: out of the source and into the target at once.
      gone.keep(i, entry.uid);
      arrived.keep(i, m);
      recache = sourceCached || toCached;
    } else {
      qint64 flags = qint64(kFlagSeen);
      if (leave) {
        if (m->TakeFolderEntry(sourceId, &entry)) {
          flags = entry.flags;
          gone.keep(i, entry.uid);
          recache = sourceCached;
        }
      } else if (m->FolderEntryFor(sourceId, &entry)) {
        flags = entry.flags;
      }
      if (to) {
        if (m->TakeFolderEntry(toId, &entry)) flags = entry.flags;  // an earlier placeholder gives way
        if (m->InsertFolderEntry({toId, uid, flags})) arrived.keep(i, m);
        recache = recache || toCached;
      }
    }
    if (recache) m->dropFoldersCache();
    changed.keep(i, m);
  }
  if (!idsToRead.isEmpty()) {
    ConcurrentQueue::global(QueuePriority::High)->async([source, idsToRead = std::move(idsToRead)] {
      for (const LightModelPtr& m : idsToRead) source->AddMovingMessage(m);
    });
  }
  // The folders' sorted maps follow on their own strands, one walk each: for a large folder that
  // walk is the longest part of the step, and every later reader of the map waits for it there.
  source->RemoveMessagesWithUidsArrayLater(gone.take());
  if (to) to->AddMessagesLater(arrived.take());
  // The rows are written off the caller's thread (often the main one), together, on the account's
  // message queue. Each write stores the message's folder map as it is when the write runs, so a
  // later change (the server step's uid) is never overwritten by an older map.
  if (a && !changed.isEmpty()) {
    if (const auto& queue = a->queueManageMessages()) {
      queue->async([weak = std::weak_ptr<AccountModel>(a), changed = changed.take()] {
        if (const AccountModelPtr account = weak.lock()) account->UpdateMessagesForFolderUid(changed);
      });
    } else {
      a->UpdateMessagesForFolderUid(changed.take());
    }
  }
}

void AccountOperations::refresh(const QList<LightModelPtr>& messages, const FolderPtr& from, const FolderPtr& to, bool removeFrom,
                                bool addTo) {
  std::weak_ptr<AccountOperations> weak = weak_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, messages, from, to, removeFrom, addTo] {
    const auto self = weak.lock();
    if (!self) return;
    const QList<FolderPtr> removed = removeFrom && from ? QList<FolderPtr>{from} : QList<FolderPtr>{};
    const QList<FolderPtr> added = addTo && to ? QList<FolderPtr>{to} : QList<FolderPtr>{};
    // A list the local step dropped is made whole by its next reader; only those still held
    // follow the change here (so the records stay untouched by this thread).
    for (const LightModelPtr& m : messages) {
      if (m->_foldersCache()) m->updateFolderCacheDiffs(removed, added);
    }
    self->list_->ReloadMessages(messages);
    self->list_->FolderCountChanged();
    if (from) from->UpdateUnread();
    if (to) to->UpdateUnread();
  });
}

// ---- Builders ----

OpModelPtr AccountOperations::CopyMessagesToFolderOp(const QList<LightModelPtr>& messages, const FolderPtr& from,
                                                     const FolderPtr& to, bool synch, bool undoable, qint64 ruleIdx,
                                                     bool handOver) {
  const auto history = history_.lock();
  if (!from || !to || messages.isEmpty() || !history) return nullptr;
  const Plan plan = planCopyOrMove(messages, from, to);
  if (plan.isEmpty()) return nullptr;
  const OpModelPtr op = history->AddOperation(kOpTypeCopy, sets(plan), 0, from, to, synch, undoable, ruleIdx);
  if (!op) {
    SystemLog(kLogWordError, QStringLiteral("CopyMessagesToFolderOp Cannot schedule op"));
    return nullptr;
  }
  for (const Group& g : plan.groups) changeLocally(g, false, to);
  if ((code(to) == kFolderTrash || code(to) == kFolderSpam) && same(list_->GetRealSelectedFolderForAccount(account()), from))
    list_->RemoveLayoutMessagesFuzzy(messages);
  refresh(plan.messages, from, to, false, true);
  Const::Test([&] { return QStringLiteral("CopyMessagesToFolderOpSingle %1").arg(op->description()); });
  if (const AccountModelPtr a = account(); a && handOver) a->CopyMessagesToFolderOpSingle(op);
  return op;
}

OpModelPtr AccountOperations::MoveMessagesToFolderOp(const QList<LightModelPtr>& messages, const FolderPtr& from,
                                                     const FolderPtr& to, bool synch, bool undoable, qint64 ruleIdx,
                                                     bool handOver) {
  const auto history = history_.lock();
  if (!from || !to || messages.isEmpty() || !history) return nullptr;
  const Plan plan = planCopyOrMove(messages, from, to);
  const OpModelPtr op = plan.isEmpty() ? nullptr : history->AddOperation(kOpTypeMove, sets(plan), 0, from, to, synch, undoable, ruleIdx);
  if (!op) {
    SystemLog(kLogWordError, QStringLiteral("MoveMessagesToFolderOp Cannot schedule op"));
    return nullptr;
  }
  const bool gmail = isGmail();
  const bool toBin = code(to) == kFolderTrash || code(to) == kFolderSpam;
  // On Gmail a message found in another folder only gains the label, where it was found.
  for (const Group& g : plan.groups) changeLocally(g, !(gmail && g.elsewhere && !toBin), to);
  // The list: what no longer belongs to the folder on screen leaves it.
  const QList<LightModelPtr>& moved = plan.messages;
  const FolderPtr shown = list_->selectedFolderx();
  QList<LightModelPtr> leaving;
  if (shown && shown->isVirtual()) {
    if (toBin) leaving = moved;
  } else if (shown) {
    PickedList<LightModelPtr> gone(moved);
    for (qsizetype i = 0; i < moved.size(); ++i) {
      if (!moved[i]->ExistForFolder(shown)) gone.keep(i, moved[i]);
    }
    leaving = gone.take();
  }
  list_->RemoveLayoutMessagesFuzzy(leaving);
  refresh(moved, from, to, true, true);
  Const::Test([&] { return QStringLiteral("MoveMessagesToFolderOp %1 ").arg(op->description()); });
  if (const AccountModelPtr a = account(); a && handOver) a->MoveMessagesToFolderOpSingle(op);
  return op;
}

OpModelPtr AccountOperations::DeleteMessagesToFolderOp(const QList<LightModelPtr>& messages, const FolderPtr& from, bool synch,
                                                       bool undoable, qint64 ruleIdx, bool handOver) {
  const auto history = history_.lock();
  if (!from || messages.isEmpty() || !history) return nullptr;
  const Plan plan = planRemove(messages, from);
  if (plan.isEmpty()) return nullptr;
  const OpModelPtr op = history->AddOperation(kOpTypeRemove, sets(plan), 0, from, nullptr, synch, undoable, ruleIdx);
  if (!op) {
    SystemLog(kLogWordError, QStringLiteral("DeleteMessagesToFolderOp Cannot schedule op"));
    return nullptr;
  }
  for (const Group& g : plan.groups) changeLocally(g, true, nullptr);
  if (same(list_->GetRealSelectedFolderForAccount(account()), from)) list_->RemoveLayoutMessagesFuzzy(messages);
  refresh(plan.messages, from, nullptr, true, false);
  Const::Test([&] { return QStringLiteral("DeleteMessagesToFolderOpSingle %1 ").arg(op->description()); });
  if (const AccountModelPtr a = account(); a && handOver) a->DeleteMessagesToFolderOpSingle(op);
  return op;
}

void AccountOperations::CompletelyDeleteMessagesNew(const QList<LightModelPtr>& messages, const FolderPtr& folder) {
  const AccountModelPtr a = account();
  if (!a || !folder || messages.isEmpty()) return;
  const FolderPtr trash = a->GetStandardFolder(kFolderTrash), spam = a->GetStandardFolder(kFolderSpam);
  QMap<qint64, LightModelPtr> map;
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    if (code(folder) == kFolderSpam && !(spam && m->UidForFolderId(spam->rowid()) != 0)) continue;
    if (code(folder) == kFolderTrash && !(trash && m->UidForFolderId(trash->rowid()) != 0)) continue;
    const qint64 uid = m->UidForFolderId(folder->rowid());
    if (uid <= 0) continue;
    folder->AddMovingMessage(m);
    map.insert(uid, m);
  }
  if (map.isEmpty()) return;
  const QList<LightModelPtr> gone = map.values();
  // The list changes at once; the records and the store follow on the account's side.
  if (same(list_->GetRealSelectedFolderForAccount(a), folder)) list_->RemoveLayoutMessages(gone);
  for (const LightModelPtr& m : gone) {
    if (m->threadid() > 0 && m->FolderUidsCount() <= 1) a->threadDict().removeObjectForKey(m->threadid());
  }
  if (!folder->isNotImap()) {
    const FolderPtr shown = list_->selectedFolderx();
    if (code(shown) == kFolderTrash || code(shown) == kFolderSpam) list_->RefreshMessageTableForSelectedFolder();
    // The back end keeps each message's flags there, so a failure can give the entries back.
    a->CompletelyDeleteMessagesNewCall(map, folder);
  }
  std::weak_ptr<AccountOperations> weak = weak_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, gone, folder] {
    const auto self = weak.lock();
    if (!self) return;
    // Only this folder's entry: a message another folder holds stays there.
    folder->RemoveMessages(gone);
    for (const LightModelPtr& m : gone) m->RemoveFolder(folder);
    self->list_->ReloadMessages(gone);
    self->list_->FolderCountChanged();
    folder->UpdateUnread();
  });
}

// ---- Marks ----

bool AccountOperations::ValidMark(const LightModelPtr& m, qint64 mark, const FolderPtr& folder) const {
  switch (mark) {
    case 1: return !m->isUnread(folder);
    case 2: return m->isUnread(folder);
    case 3: return !m->isFolderStarred(folder);
    case 4: return m->isFolderStarred(folder);
    case 5: return !m->isFolderSpam();
    case 6: return m->isFolderSpam();
    case 7: return !m->isFolderImportant();
    case 8: return m->isFolderImportant();
    case 9: return !m->isTrash();
    case 10: return m->isTrash();
    default: return true;
  }
}

QList<LightModelPtr> AccountOperations::GetMessagesToMark(const QList<LightModelPtr>& messages, qint64 mark,
                                                          const FolderPtr& folder, bool force) {
  QList<LightModelPtr> out, changed;
  const AccountModelPtr a = account();
  if (!a) return out;
  QHash<qint64, qint64> unreadBy;
  for (const LightModelPtr& m : messages) {
    if (!m || (!force && !ValidMark(m, mark, folder))) continue;
    if (OpModel::isARealFlag(mark)) {
      for (const FolderEntry& e : m->FolderEntriesSnapshot()) {
        qint64 flags = e.flags;
        if (OpModel::applyMarkToFlags(mark, &flags)) m->SetFolderFlags(e.folder, flags);
        if (mark == 1 || mark == 2) unreadBy[e.folder] += 1;
      }
      if (mark == 1 || mark == 2) a->setUserUnreading(m->rowid());
      if (mark == 3 || mark == 4) a->setUserStarring(m->rowid());
      changed << m;
    }
    out << m;
  }
  writeFolderUids(changed);
  if (mark == 1 || mark == 2) {
    for (auto it = unreadBy.begin(); it != unreadBy.end(); ++it) {
      if (const FolderPtr f = a->isFolderPresentId(it.key())) f->UpdateUnreadDiff(mark == 1 ? it.value() : -it.value());
    }
  }
  return out;
}

void AccountOperations::writeFolderUids(const QList<LightModelPtr>& records) {
  const AccountModelPtr a = account();
  if (!a || records.isEmpty()) return;
  // The marks are in memory at once; their rows are written on the marks' queue when the main
  // thread marked, which never waits for the store. Each write takes the record as it is then.
  auto write = [a, records] {
    for (const LightModelPtr& m : records) (void)a->UpdateMessageForFolderUid(m);  // a failure is logged by the rows
  };
  if (ThreadFaults::mainThreadServing()) marks_->async(std::move(write));
  else write();
}

void AccountOperations::MarkMessages(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder, bool force) {
  if (messages.isEmpty()) return;
  std::weak_ptr<AccountOperations> weak = weak_from_this();
  marks_->async([weak, messages, mark, folder, force] {
    if (const auto self = weak.lock()) self->MarkMessagesProxy(messages, mark, folder, true, force, false);
  });
}

void AccountOperations::MarkMessagesLater(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder, bool checkFolder,
                                          std::function<void()> recorded) {
  if (messages.isEmpty()) {
    if (recorded) recorded();
    return;
  }
  std::weak_ptr<AccountOperations> weak = weak_from_this();
  marks_->async([weak, messages, mark, folder, checkFolder, recorded = std::move(recorded)]() mutable {
    const auto self = weak.lock();
    if (self) self->MarkMessagesProxy(messages, mark, folder, false, false, checkFolder);
    if (!recorded) return;
    if (self) self->whenRecorded(std::move(recorded));
    else recorded();
  });
}

void AccountOperations::whenRecorded(std::function<void()> done) {
  if (!done) return;
  if (const auto history = history_.lock()) history->store().afterWrites(std::move(done));
  else done();
}

void AccountOperations::flushMarks() {
  marks_->sync([] {});
}

void AccountOperations::MarkMessagesProxy(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& given, bool thread,
                                          bool force, bool checkFolder) {
  const AccountModelPtr a = account();
  if (!a || messages.isEmpty()) return;
  FolderPtr folder = given;
  if (folder && folder->acc() && folder->acc()->isAll()) folder = a->GetStandardFolder(folder->standardFolderid());
  if (!folder) return;
  if (checkFolder) {
    static const QHash<qint64, qint64> ensured{{3, 2}, {4, 2}, {5, 8}, {6, 8}, {7, 3}, {8, 3}, {9, 7}, {10, 7}};
    if (ensured.contains(mark)) a->HasFolderCheck(ensured.value(mark));
  }
  const QList<LightModelPtr> marked = GetMessagesToMark(messages, mark, folder, force);
  if (marked.isEmpty()) return;
  list_->ChangedMessageTableLayout();
  if (OpModel::isARealFlag(mark)) MarkMessagesSeq(marked, mark, folder);
  SpecialMarkMessages(marked, mark, thread);
}

OpModelPtr AccountOperations::MarkMessagesSeq(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder) {
  const AccountModelPtr a = account();
  const auto history = history_.lock();
  if (!a || !history || !folder || messages.isEmpty()) return nullptr;
  // Every server folder of each message gets the mark, not only the one it was made in.
  PlanBuilder plan(messages);
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (!messages[i]) continue;
    messages[i]->forEachFolderEntry([&](const FolderEntry& e) {
      if (e.uid <= 0) return;
      const FolderPtr f = a->isFolderPresentId(e.folder);
      if (f && f->standardFolderid() <= 50) plan.add(i, f, e.uid, false);
    });
  }
  const QList<OpFoldersMessagesPtr> marked = sets(plan.finish());
  if (marked.isEmpty()) return nullptr;
  // The replied mark is recorded as well: a kill before the server has it must not lose it, since
  // the next run sees the local flag and does not mark again.
  const bool recorded = mark == 1 || mark == 2 || mark == 11;
  const OpModelPtr op = recorded ? history->AddOperation(kOpTypeMark, marked, mark, folder, nullptr, false)
                                               : history->CreateOpType(kOpTypeMark, marked, mark, folder, nullptr, false);
  if (!op) {
    SystemLog(kLogWordError, QStringLiteral("MarkMessagesSeq Cannot schedule op"));
    return nullptr;
  }
  list_->ReloadMessages(messages);
  folder->UpdateUnread();
  a->MarkMessagesOp(op);
  return op;
}

void AccountOperations::SpecialMarkMessages(const QList<LightModelPtr>& messages, qint64 mark, bool) {
  const auto takeOut = [&](qint64 folderCode) {
    const FolderPtr f = standard(folderCode);
    if (!f) return;
    QList<LightModelPtr> single, several;
    for (const LightModelPtr& m : messages) (m->FolderUidsCount() == 1 ? single : several) << m;
    if (const FolderPtr inbox = standard(kFolderInbox); inbox && !single.isEmpty()) MoveMessages(single, f, inbox, false);
    if (!several.isEmpty()) DeleteMessages(several, f);
  };
  switch (mark) {
    case 3:
    case 7:
      if (const FolderPtr f = standard(mark == 3 ? kFolderStarred : kFolderImportant)) CopyMessages(messages, f);
      return;
    case 4: return takeOut(kFolderStarred);
    case 8: return takeOut(kFolderImportant);
    case 5:
      if (const FolderPtr f = standard(kFolderSpam)) MoveMessages(messages, f);
      return;
    case 6:
      if (const FolderPtr f = standard(kFolderInbox)) MoveMessages(messages, f);
      return;
    default: return;
  }
}

// ---- Revert and redo ----

bool AccountOperations::RevertOp(const OpModelPtr& op) {
  if (!op) return false;
  const QList<LightModelPtr> done = op->executedMessages();
  if (done.isEmpty()) return true;  // nothing reached the server: nothing to invert
  switch (op->opType()) {
    case kOpTypeMove: return MoveMessagesToFolderOp(done, op->folderTo(), op->folder(), false) != nullptr;
    case kOpTypeCopy: return DeleteMessagesToFolderOp(done, op->folderTo(), false) != nullptr;
    case kOpTypeRemove: {
      const FolderPtr all = standard(kFolderVirtualAllMail);
      return all && CopyMessagesToFolderOp(done, all, op->folder(), false) != nullptr;
    }
    case kOpTypeMark:
      MarkMessages(done, op->mark() == 1 ? 2 : 1, op->folder());
      return true;
    default: return false;
  }
}

void AccountOperations::HandOverTogether(const QList<OpModelPtr>& ops) {
  if (ops.isEmpty()) return;
  if (const AccountModelPtr a = account()) a->OperationsTogether(ops);
}

void AccountOperations::RedoOp(const OpModelPtr& op) {
  const AccountModelPtr a = account();
  if (!op || !a) return;
  Const::Test([&] { return QStringLiteral("Redo %1").arg(op->description()); });
  op->setSynch(false);
  switch (op->opType()) {
    case kOpTypeMove: return a->MoveMessagesToFolderOpSingle(op);
    case kOpTypeCopy: return a->CopyMessagesToFolderOpSingle(op);
    case kOpTypeRemove: return a->DeleteMessagesToFolderOpSingle(op);
    case kOpTypeMark: return a->MarkMessagesOp(op);
    default: return;
  }
}

}  // namespace skylark
