// Copies, moves, removals and marks on the server, their result handlers, and the complete
// deletion. The four families share one chunk loop; a table says what differs.
#include "backends/imap/ImapMessageOperations.h"

#include <QHash>
#include <QMap>

#include <limits>
#include <mutex>

#include "accounts/CTCoreAccountImap.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/SLOperation.h"
#include "accounts/SLQueue.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapUidValidityGuard.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "core/QuillArray.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"
#include "store/DetailLoader.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {

constexpr qint64 kChunk = 10;
// A rule's run is sent as one UID set (a sync's moves are one command, not one per ten). The set
// is still bounded: 500 scattered UIDs of a large mailbox (seven or eight digits each) keep the
// command line within the 8 KB servers are asked to take.
constexpr qint64 kRuleChunk = 500;
constexpr qint64 kLogCannotCopy = 10012, kLogCannotMove = 10013;

QString errorText(const Error& e) { return e.description.isEmpty() ? QString::number(e.code) : e.description; }

bool sameFolder(const FolderPtr& a, const FolderPtr& b) { return a && b && a->isEqualToFolderModel(b); }

// A store of flags says the same thing again when repeated: a re-run may send it once more.
bool storeMayRepeat(CTCoreAccountImap&, const Error&) { return true; }

// The server refused the COPY itself: nothing was copied. After any other failure (a broken
// link, no answer) the copy may have happened, and a re-run could copy the messages twice.
bool refusedCopy(const Error& e) { return e.domain == kMailErrorDomain && e.code == MailErrorCopy; }
bool copyMayRepeat(CTCoreAccountImap&, const Error& e) { return refusedCopy(e); }

// UID MOVE is one step: UIDs that already left the source are skipped by the server on a
// re-run. Without MOVE the copy comes first, and only its own refusal is safe to repeat.
bool moveMayRepeat(CTCoreAccountImap& c, const Error& e) {
  return (c.session() && c.session()->hasCapability("MOVE")) || refusedCopy(e);
}

// A move made as a copy is two steps on the server: `copied` hears the copies' UIDs before the
// messages leave their folder, and the removal says whether it had to leave them marked deleted.
struct CopySteps {
  std::function<void(const UidMap&)> copied;
  bool leftFlagged = false;
};

Error storeChunk(CTCoreAccountImap& c, const QString& folder, const QList<qint64>& chunk, qint64 mark) {
  if (!ImapMessageOperations::isServerMark(mark)) return {};
  Error e;
  if (c.StoreFlags(folder, chunk, mark, &e)) return {};
  if (e.ok()) e = Error(kSkylarkErrorDomain, 20003, QStringLiteral("Cannot mark the message"));
  return e;
}

}  // namespace

struct ImapMessageOperations::Family {
  qint64 opType;
  qint64 poolType;
  const char* hook;  // the name in console lines
  // One chunk on the server; a copy or move fills `moved` with the new UIDs the server told.
  Error (*server)(CTCoreAccountImap& c, const OpModelPtr& op, const QString& folder, const QList<qint64>& chunk,
                  UidMap* moved, CopySteps* steps);
  bool (*mayRepeat)(CTCoreAccountImap& c, const Error& e);
};

const ImapMessageOperations::Family& ImapMessageOperations::family(qint64 opType) {
  static const Family copy{kOpTypeCopy, kOpMessageCopy, "CopyMessagesToFolderOpSingle",
                           [](CTCoreAccountImap& c, const OpModelPtr& op, const QString& folder,
                              const QList<qint64>& chunk, UidMap* moved, CopySteps*) {
                             Error e;
                             if (!op->folderTo()) return Error(kSkylarkErrorDomain, 20003, QStringLiteral("No target folder"));
                             if (auto map = c.CopyMessagesx(folder, op->folderTo()->name(), chunk, &e)) *moved = *map;
                             return e;
                           },
                           copyMayRepeat};
  static const Family move{kOpTypeMove, kOpMessageMove, "MoveMessagesToFolderOpSingle",
                           [](CTCoreAccountImap& c, const OpModelPtr& op, const QString& folder,
                              const QList<qint64>& chunk, UidMap* moved, CopySteps* steps) {
                             Error e;
                             if (!op->folderTo()) return Error(kSkylarkErrorDomain, 20003, QStringLiteral("No target folder"));
                             Const::Test([&] {
                               return QStringLiteral("-------------- MOVE %1 > %2 %3")
                                   .arg(folder, op->folderTo()->name())
                                   .arg(chunk.size());
                             });
                             if (auto map = c.MoveMessagesx(folder, op->folderTo()->name(), chunk, &e,
                                                            steps ? steps->copied : std::function<void(const UidMap&)>(),
                                                            steps ? &steps->leftFlagged : nullptr))
                               *moved = *map;
                             return e;
                           },
                           moveMayRepeat};
  static const Family remove{kOpTypeRemove, kOpMessageDelete, "DeleteMessagesToFolderOpSingle",
                             [](CTCoreAccountImap& c, const OpModelPtr&, const QString& folder,
                                const QList<qint64>& chunk, UidMap*, CopySteps*) { return storeChunk(c, folder, chunk, 9); },
                             storeMayRepeat};
  static const Family mark{kOpTypeMark, kOpMessageMark, "MarkMessagesOp",
                           [](CTCoreAccountImap& c, const OpModelPtr& op, const QString& folder,
                              const QList<qint64>& chunk, UidMap*, CopySteps*) { return storeChunk(c, folder, chunk, op->mark()); },
                           storeMayRepeat};
  switch (opType) {
    case kOpTypeCopy: return copy;
    case kOpTypeMove: return move;
    case kOpTypeRemove: return remove;
    default: return mark;
  }
}

ImapMessageOperations::ImapMessageOperations(const AccountModelPtr& account, ImapAccountBackend& backend,
                                             std::shared_ptr<ImapOperationNeighbours> neighbours)
    : account_(account),
      backend_(backend),
      neighbours_(neighbours ? std::move(neighbours) : std::make_shared<ImapOperationNeighbours>()) {}

bool ImapMessageOperations::isServerMark(qint64 mark) { return OpModel::isARealFlag(mark); }

qint64 ImapMessageOperations::oppositeMark(qint64 mark) {
  if (mark < 1 || mark > 14) return 0;
  return mark % 2 ? mark + 1 : mark - 1;
}

bool ImapMessageOperations::applyMarkToFlags(qint64 mark, qint64* flags) { return OpModel::applyMarkToFlags(mark, flags); }

// ---- Queueing ----

void ImapMessageOperations::CopyMessagesToFolderOpSingle(const OpModelPtr& op) { queue(op, family(kOpTypeCopy)); }
void ImapMessageOperations::MoveMessagesToFolderOpSingle(const OpModelPtr& op) { queue(op, family(kOpTypeMove)); }
void ImapMessageOperations::DeleteMessagesToFolderOpSingle(const OpModelPtr& op) { queue(op, family(kOpTypeRemove)); }
void ImapMessageOperations::MarkMessagesOp(const OpModelPtr& op) { queue(op, family(kOpTypeMark)); }

void ImapMessageOperations::OperationsTogether(const QList<OpModelPtr>& ops) {
  // Moves by target, in the order first met; the rest one by one.
  QList<QList<OpModelPtr>> moves;
  for (const OpModelPtr& op : ops) {
    if (!op) continue;
    if (op->opType() != kOpTypeMove || !op->folderTo()) {
      queue(op, family(op->opType()));
      continue;
    }
    auto it = std::find_if(moves.begin(), moves.end(), [&](const QList<OpModelPtr>& g) {
      return sameFolder(g.first()->folderTo(), op->folderTo());
    });
    if (it == moves.end()) moves.append({op});
    else it->append(op);
  }
  const AccountModelPtr account = account_.lock();
  const SLQueuePtr pool = account ? account->connQueue() : nullptr;
  std::weak_ptr<ImapMessageOperations> weak = weak_from_this();
  for (const QList<OpModelPtr>& group : moves) {
    if (group.size() == 1 || !pool) {
      for (const OpModelPtr& op : group) queue(op, family(kOpTypeMove));
      continue;
    }
    const Family& f = family(kOpTypeMove);
    pool->slEventsOperationWith(SLOperation::operation(f.poolType, [weak, group, &f](const ConnectionPtr& c) {
      const auto self = weak.lock();
      const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(c);
      if (!self || !imap) return;
      self->runTogether(group, f, *imap);
    }));
  }
}

void ImapMessageOperations::queue(const OpModelPtr& op, const Family& f) {
  if (!op) return;
  const AccountModelPtr account = account_.lock();
  const SLQueuePtr pool = account ? account->connQueue() : nullptr;
  std::weak_ptr<ImapMessageOperations> weak = weak_from_this();
  if (!pool) {
    // No connections at all: the same ending as a network that is down.
    Failed(op);
    Final(op);
    return;
  }
  pool->slEventsOperationWith(SLOperation::operation(f.poolType, [weak, op, &f](const ConnectionPtr& c) {
    const auto self = weak.lock();
    const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(c);
    if (!self || !imap) return;
    self->runBlock(op, f, *imap);
  }));
}

void ImapMessageOperations::runBlock(const OpModelPtr& op, const Family& f, CTCoreAccountImap& c) {
  const auto offline = [&] { return !neighbours_->Internet(); };
  if (offline()) return Failed(op), Final(op);
  if (op->status() == kOpStatusCancelled) return Cancel(op), Final(op);
  // A copy run again (restored after the program was killed, or after a failure) may have
  // reached the server in a chunk whose record was never written: the target is looked at first.
  // So is a move's, where the server has no MOVE: its copy may have been made.
  bool moveAsCopy = false;
  if (op->opType() == kOpTypeMove && c.session()) {
    // The capabilities come with the log-in; one that fails fails the server step below.
    (void)c.session()->loginIfNeeded();
    moveAsCopy = !c.session()->hasCapability("MOVE");
  }
  const bool lookFirst = (op->opType() == kOpTypeCopy || moveAsCopy) && op->folderTo() &&
                         (op->status() == kOpStatusScheduled || op->status() == kOpStatusFailed);
  std::optional<QSet<QString>> present;
  if (lookFirst) {
    Error e;
    present = c.FolderMessageIds(op->folderTo()->name(), &e);
    if (!e.ok()) return c.setLastError(e);  // still waiting: a run again looks again
  }
  if (op->opType() == kOpTypeRemove) {
    Error link;
    const Error refused = confirmOtherCopies(op, c, &link);
    if (!link.ok()) return c.setLastError(link);  // still waiting: a run again asks again
    if (!refused.ok()) {
      // Nothing is deleted: the messages go back to their folder, and the error says why.
      neighbours_->LogError(QStringLiteral("The removal from %1").arg(op->folder() ? op->folder()->name() : QString()), refused, 20003);
      Failed(op);
      Cancel(op);
      Final(op);
      return;
    }
  }
  neighbours_->UpdateOpStatus(op, kOpStatusRunning);
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    const FolderPtr folder = set->folder();
    if (!folder) continue;
    // Chunks that reached the server in an earlier run are not sent again; placeholders have
    // no UID on the server yet.
    QList<qint64> pending;
    for (qint64 uid : set->uids()) {
      if (CTCoreAccountImap::validUid(uid) && !set->isExecutedUid(uid)) pending << uid;
    }
    // Copies the target holds already: a copy is done with them; a move still takes them out of
    // their folder.
    QList<qint64> copiedBefore;
    if (present) {
      QList<qint64> found;
      pending.removeIf([&](qint64 uid) {
        const LightModelPtr m = set->messageForUid(uid);
        const bool there = m && present->contains(CTCoreAccountImap::BareMessageId(m->messageId()));
        if (there) found << uid;
        return there;
      });
      if (moveAsCopy) copiedBefore = found;
      else if (!found.isEmpty()) set->ExecutedMessagesByUid(found);
    }
    if (pending.isEmpty() && copiedBefore.isEmpty()) continue;
    Error e = c.session() ? CheckUidValidity(*c.session(), folder)
                          : Error(kSkylarkErrorDomain, 1, QStringLiteral("Not an IMAP connection"));
    if (e.ok() && !copiedBefore.isEmpty()) {
      bool left = false;
      if (!c.RemoveCopied(folder->name(), copiedBefore, &left, &e) && e.ok())
        e = Error(kSkylarkErrorDomain, 20003, QStringLiteral("Cannot take the moved messages out of %1").arg(folder->name()));
      if (!e.ok()) return failChunk({op}, f, c, folder->name(), e);
      set->ExecutedMessagesByUid(copiedBefore);
      if (left) sayLeftMarkedDeleted(folder);
      neighbours_->UpdatePartiaCount(op, op->partialCount() + copiedBefore.size());
    }
    for (const QList<qint64>& chunk : quill::SplitWithRange(pending, op->ruleIdx() > 0 ? kRuleChunk : kChunk)) {
      UidMap moved;
      // The copies' UIDs are kept, and the record written, before the messages leave their folder.
      CopySteps steps;
      steps.copied = [&](const UidMap& made) {
        takeNewUids(*set, op->folderTo(), made);
        neighbours_->SaveProgressNow(op);
      };
      if (e.ok()) e = f.server(c, op, folder->name(), chunk, &moved, &steps);
      if (!e.ok()) return failChunk({op}, f, c, folder->name(), e);
      if (steps.leftFlagged) sayLeftMarkedDeleted(folder);
      Const::Test([&] {
        return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(f.hook), folder->name(),
                                                 op->folderTo() ? op->folderTo()->name() : QString())
            .arg(chunk.size());
      });
      set->ExecutedMessagesByUid(chunk);
      takeNewUids(*set, op->folderTo(), moved);
      neighbours_->UpdatePartiaCount(op, op->partialCount() + chunk.size());
      c.clearChangedServer();
      if (offline()) return Failed(op), Final(op);
      if (op->status() == kOpStatusCancelled) return Cancel(op), Final(op), PartialRevert(op);
    }
  }
  Success(op);
}

void ImapMessageOperations::failChunk(const QList<OpModelPtr>& ops, const Family& f, CTCoreAccountImap& c,
                                      const QString& folder, const Error& e) {
  SystemLog(kLogWordError, QStringLiteral("%1 %2 %3").arg(QLatin1String(f.hook), folder, errorText(e)));
  const bool validity = IsUidValidityChanged(e);
  // What reached the server is recorded, so only the failed chunk can repeat, and only when
  // repeating it is harmless.
  if (!validity && f.mayRepeat(c, e)) c.clearChangedServer();
  const std::shared_ptr<SLOperation> running = c.operation();
  const bool rerun = !validity && running && running->isRetring() &&
                     ClassifyFailure(e, c.changedServer()) == RetryVerdict::Retry;
  if (rerun) {
    c.setLastError(e);
    return;
  }
  for (const OpModelPtr& op : ops) {
    Failed(op);
    Cancel(op);
    Final(op);
  }
  // Settled here; an error the pool would re-run (a UIDVALIDITY reset) is not left for it.
  if (ClassifyFailure(e, c.changedServer()) != RetryVerdict::Retry) c.setLastError(e);
}

void ImapMessageOperations::runTogether(const QList<OpModelPtr>& ops, const Family& f, CTCoreAccountImap& c) {
  const auto offline = [&] { return !neighbours_->Internet(); };
  // Run again by the pool after a broken link: what ended then is not touched.
  QList<OpModelPtr> live;
  for (const OpModelPtr& op : ops) {
    const qint64 status = op->status();
    if (status == kOpStatusCompleted || status == kOpStatusReverted) continue;
    if (status == kOpStatusCancelled) {
      Cancel(op), Final(op);
      continue;
    }
    live << op;
  }
  if (live.isEmpty()) return;
  if (offline()) {
    for (const OpModelPtr& op : live) Failed(op), Final(op);
    return;
  }
  const FolderPtr target = live.first()->folderTo();
  // Each source folder's pending UIDs, with the record and set each belongs to.
  struct Item {
    OpModelPtr op;
    OpFoldersMessagesPtr set;
    qint64 uid = 0;
  };
  QList<std::pair<FolderPtr, QList<Item>>> sources;
  for (const OpModelPtr& op : live) {
    neighbours_->UpdateOpStatus(op, kOpStatusRunning);
    for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
      const FolderPtr folder = set->folder();
      if (!folder) continue;
      auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return sameFolder(s.first, folder); });
      if (it == sources.end()) it = sources.insert(sources.end(), {folder, {}});
      for (qint64 uid : set->uids())
        if (CTCoreAccountImap::validUid(uid) && !set->isExecutedUid(uid)) it->second.append({op, set, uid});
    }
  }
  QSet<OpModel*> ended;
  auto endCancelled = [&] {
    for (const OpModelPtr& op : live)
      if (!ended.contains(op.get()) && op->status() == kOpStatusCancelled) {
        ended.insert(op.get());
        Cancel(op), Final(op), PartialRevert(op);
      }
  };
  for (const auto& [folder, items] : sources) {
    Error e = c.session() ? CheckUidValidity(*c.session(), folder)
                          : Error(kSkylarkErrorDomain, 1, QStringLiteral("Not an IMAP connection"));
    for (qsizetype at = 0; at < items.size(); at += kRuleChunk) {
      QList<Item> chunk;
      for (qsizetype i = at; i < std::min<qsizetype>(at + kRuleChunk, items.size()); ++i)
        if (!ended.contains(items[i].op.get())) chunk << items[i];
      if (chunk.isEmpty()) continue;
      QList<qint64> uids;
      uids.reserve(chunk.size());
      for (const Item& item : chunk) uids << item.uid;
      UidMap moved;
      CopySteps steps;
      steps.copied = [&](const UidMap& made) {
        for (const Item& item : chunk) takeNewUids(*item.set, target, made);
        for (const OpModelPtr& op : live) neighbours_->SaveProgressNow(op);
      };
      if (e.ok()) e = f.server(c, live.first(), folder->name(), uids, &moved, &steps);
      if (steps.leftFlagged) sayLeftMarkedDeleted(folder);
      if (!e.ok()) {
        QList<OpModelPtr> open;
        for (const OpModelPtr& op : live)
          if (!ended.contains(op.get())) open << op;
        return failChunk(open, f, c, folder->name(), e);
      }
      Const::Test([&] {
        return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(f.hook), folder->name(), target ? target->name() : QString())
            .arg(chunk.size());
      });
      // Each record's share of the command, as its own run would have noted it.
      QHash<OpFoldersMessages*, QList<qint64>> bySet;
      QHash<OpModel*, qint64> byOp;
      for (const Item& item : chunk) {
        bySet[item.set.get()] << item.uid;
        ++byOp[item.op.get()];
      }
      for (const Item& item : chunk) {
        auto share = bySet.find(item.set.get());
        if (share == bySet.end()) continue;
        item.set->ExecutedMessagesByUid(*share);
        takeNewUids(*item.set, target, moved);
        bySet.erase(share);
      }
      for (const OpModelPtr& op : live)
        if (const qint64 n = byOp.value(op.get())) neighbours_->UpdatePartiaCount(op, op->partialCount() + n);
      c.clearChangedServer();
      if (offline()) {
        for (const OpModelPtr& op : live)
          if (!ended.contains(op.get())) Failed(op), Final(op);
        return;
      }
      endCancelled();
    }
  }
  for (const OpModelPtr& op : live)
    if (!ended.contains(op.get())) Success(op);
}

Error ImapMessageOperations::confirmOtherCopies(const OpModelPtr& op, CTCoreAccountImap& c, Error* link) {
  const AccountModelPtr account = account_.lock();
  // Gmail keeps every message in All Mail whatever label goes; emptying Trash or Spam is meant to
  // delete for good.
  if (!account || account->isGmailAccount()) return {};
  if (!c.session()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Not an IMAP connection"));
  struct Unconfirmed {
    qint64 uid = 0;
    bool confirmed = false;
  };
  QList<Unconfirmed> messages;
  // For each other folder: (its UID of the message, the message's place in `messages`).
  QMap<QString, QList<std::pair<qint64, qsizetype>>> byFolder;
  QHash<QString, FolderPtr> folders;
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    const FolderPtr folder = set->folder();
    if (!folder || folder->standardFolderid() == kFolderTrash || folder->standardFolderid() == kFolderSpam) continue;
    for (qint64 uid : set->uids()) {
      if (!CTCoreAccountImap::validUid(uid) || set->isExecutedUid(uid)) continue;
      const LightModelPtr m = set->messageForUid(uid);
      const qsizetype at = messages.size();
      messages.append({uid, false});
      if (!m) continue;
      // Only a UID the server told counts: a placeholder is a copy still to be made.
      m->forEachFolderEntry([&](const FolderEntry& e) {
        if (e.folder == folder->rowid() || !CTCoreAccountImap::validUid(e.uid)) return;
        const FolderPtr other = account->isFolderPresentId(e.folder);
        if (!other || other->isNotImap()) return;
        folders.insert(other->name(), other);
        byFolder[other->name()].append({e.uid, at});
      });
    }
  }
  for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
    qint64 low = std::numeric_limits<qint64>::max(), high = 0;
    for (const auto& [uid, at] : it.value()) low = std::min(low, uid), high = std::max(high, uid);
    Error e = CheckUidValidity(*c.session(), folders.value(it.key()));
    if (IsUidValidityChanged(e)) continue;  // its UIDs say nothing any more: not a confirmation
    MCOIndexSet present;
    if (e.ok()) e = c.session()->searchNotDeleted(it.key(), uint32_t(low), uint32_t(high), &present);
    if (!e.ok()) {
      *link = e;
      return {};
    }
    for (const auto& [uid, at] : it.value())
      if (present.containsIndex(uint64_t(uid))) messages[at].confirmed = true;
  }
  // The error names a few of them: a removal of thousands must not make a line as long.
  constexpr qsizetype kNamed = 10;
  QStringList refused;
  qsizetype unconfirmed = 0;
  for (const Unconfirmed& u : std::as_const(messages)) {
    if (u.confirmed) continue;
    if (++unconfirmed <= kNamed) refused << QString::number(u.uid);
  }
  if (unconfirmed == 0) return {};
  if (unconfirmed > kNamed) refused << QStringLiteral("and %1 more").arg(unconfirmed - kNamed);
  return Error(kSkylarkErrorDomain, 20003,
               QStringLiteral("Not removed from %1: no other folder on the server holds the message (UID %2)")
                   .arg(op->folder() ? op->folder()->name() : QString(), refused.join(QStringLiteral(", "))));
}

void ImapMessageOperations::sayLeftMarkedDeleted(const FolderPtr& folder) {
  const QString name = folder ? folder->name() : QString();
  const QString text = QStringLiteral(
                           "The messages moved out of %1 are still there, marked deleted: other messages of the folder "
                           "are marked deleted too, and this server can only expunge them all at once")
                           .arg(name);
  neighbours_->LogError(text, Error(kMailErrorDomain, MailErrorExpunge, text), kOpMessageMove);
}

void ImapMessageOperations::takeNewUids(const OpFoldersMessages& set, const FolderPtr& target, const UidMap& moved) {
  if (!target) return;
  for (const auto& [from, to] : moved) {
    const LightModelPtr m = set.messageForUid(from);
    // Only a placeholder (or no entry) gives way: a UID the target's check already found stays.
    if (!m || !CTCoreAccountImap::validUid(to) || m->UidForFolderId(target->rowid()) > 0) continue;
    m->AddForcingFolder(target, to);
  }
}

// ---- Result handlers ----

void ImapMessageOperations::Success(const OpModelPtr& op) {
  const qint64 type = op->opType();
  if (type == kOpTypeMark) {
    neighbours_->UpdateOpStatus(op, kOpStatusCompleted);
    return Final(op);
  }
  if (type == kOpTypeRemove) {
    neighbours_->UpdateOpStatus(op, kOpStatusCompleted);
    return expungeAndCheck(op);
  }
  const FolderPtr target = op->folderTo();
  const QList<LightModelPtr> messages = op->messages();
  if (type == kOpTypeCopy && !messages.isEmpty() &&
      sameFolder(neighbours_->GetRealSelectedFolderForMessage(messages.first()), target))
    neighbours_->AddLayoutMessages(target, messages);
  // Completed once the target's check has given the messages their UIDs there, or once it
  // ended without running: the copies are on the server either way, and the target's next check
  // finds them. Until then the source folder skips their Message-IDs, so no ending may be missed.
  std::weak_ptr<ImapMessageOperations> weak = weak_from_this();
  // Its completion logs the check's error and completes the operation either way.
  (void)backend_.CheckFolder(target, kCheckQuick, -4, false, [weak, op](const Error& e) {
    const auto self = weak.lock();
    if (!self) return;
    if (e) self->neighbours_->LogError(QStringLiteral("The check after the operation in %1").arg(op->folderTo() ? op->folderTo()->name() : QString()), e, 20003);
    self->neighbours_->UpdateOpStatus(op, kOpStatusCompleted);
    self->Final(op);
  });
}

void ImapMessageOperations::expungeAndCheck(const OpModelPtr& op) {
  const AccountModelPtr account = account_.lock();
  const SLQueuePtr pool = account ? account->connQueue() : nullptr;
  if (!pool) return Final(op);
  std::weak_ptr<ImapMessageOperations> weak = weak_from_this();
  auto expunge = SLOperation::operation(kOpCheckFolder, [weak, op](const ConnectionPtr& c) {
    const auto self = weak.lock();
    const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(c);
    if (!self || !imap || !imap->session()) return;
    for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
      const FolderPtr folder = set->folder();
      QList<qint64> flagged;
      for (qint64 uid : set->uids()) {
        if (set->isExecutedUid(uid)) flagged << uid;
      }
      if (!folder || flagged.isEmpty()) continue;
      // Just the UIDs this removal flagged: other messages marked deleted (by other clients or
      // by a step still to come) stay. Without UIDPLUS they stay flagged until the user's own
      // expunge; the folder's check already leaves them out.
      Error e = CheckUidValidity(*imap->session(), folder);
      if (e.ok()) imap->ExpungeUids(folder->name(), flagged, &e);
      if (!e.ok()) SystemLog(kLogWordError, QStringLiteral("SuccessDelete expunge err %1").arg(errorText(e)));
      imap->clearChangedServer();
      const Result r = self->backend_.sync().check().CheckFolderNgx(*imap->session(), folder, kCheckQuick);
      if (r.hasError()) {
        imap->setLastError(*r.err);
        self->neighbours_->LogError(QStringLiteral("SuccessDelete in %1").arg(folder->name()), *r.err, 20003);
      }
    }
  });
  // However the expunge ends (also turned away unrun), the removal's records are let go once.
  expunge->setCompletion([weak, op](const Error&) {
    if (const auto self = weak.lock()) self->Final(op);
  });
  pool->slOperationWith(expunge);
}

void ImapMessageOperations::Cancel(const OpModelPtr& op) {
  if (!neighbours_->Internet()) return;
  const qint64 type = op->opType();
  if (type == kOpTypeMark) return undoMarkLocally(op);
  const FolderPtr target = op->folderTo();
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    const FolderPtr folder = set->folder();
    const QMap<qint64, LightModelPtr> dict = set->messagesDict();
    for (auto it = dict.begin(); it != dict.end(); ++it) {
      const LightModelPtr& m = it.value();
      if (!m) continue;
      const bool done = set->isExecutedUid(it.key());
      const FolderPtr shown = neighbours_->GetRealSelectedFolderForMessage(m);
      if (type == kOpTypeMove && !done) {
        if (sameFolder(shown, target)) neighbours_->RemoveLayoutMessages(target, {m});
        if (sameFolder(shown, folder)) neighbours_->AddLayoutMessages(folder, {m});
      }
      if (done) continue;
      // What did not reach the server goes back where it was: out of the target, and (move,
      // removal) into its own folder with its UID, so no message is left in no folder.
      // A move's placeholder carries the flags the message had in its folder.
      FolderEntry moved;
      const bool hadPlaceholder = target && m->FolderEntryFor(target->rowid(), &moved);
      if (type == kOpTypeCopy || type == kOpTypeMove) {
        if (target) m->RemoveFolder(target);
      }
      if (type == kOpTypeMove && folder)
        m->AddFolderx(folder, it.key(), hadPlaceholder ? moved.flags : set->savedFlagsForUid(it.key()));
      if (type == kOpTypeRemove && folder) {
        m->AddFolderx(folder, it.key(), set->savedFlagsForUid(it.key()));
        if (sameFolder(shown, folder)) neighbours_->AddLayoutMessages(folder, {m});
      }
    }
  }
}

void ImapMessageOperations::Failed(const OpModelPtr& op) {
  if (!neighbours_->Internet()) return neighbours_->UpdateOpStatus(op, kOpStatusScheduled);
  const AccountModelPtr account = account_.lock();
  const QString from = op->folder() ? op->folder()->name() : QString();
  const QString to = op->folderTo() ? op->folderTo()->name() : QString();
  const qint64 count = op->messages().size();
  QString text;
  qint64 code = kLogCannotCopy;
  switch (op->opType()) {
    case kOpTypeCopy: text = QStringLiteral("%1 cannot copy from %2 to %3").arg(count).arg(from, to); break;
    case kOpTypeMove:
      text = QStringLiteral("%1 cannot move to %2 from %3").arg(count).arg(to, from);
      code = kLogCannotMove;
      break;
    case kOpTypeRemove: text = QStringLiteral("%1 cannot remove from %2").arg(op->uids().size()).arg(from); break;
    default:
      text = QStringLiteral("%1 cannot flag %2 %3").arg(op->uids().size()).arg(from, account ? account->mail() : QString());
      break;
  }
  neighbours_->LogError(text, {}, code);
  neighbours_->UpdateOpStatus(op, kOpStatusFailed);
}

void ImapMessageOperations::Final(const OpModelPtr& op) {
  const qint64 type = op->opType();
  const AccountModelPtr account = account_.lock();
  if (type == kOpTypeCopy || type == kOpTypeMark) {
    const QList<LightModelPtr> messages = op->messages();
    neighbours_->ReloadMessages(messages);
    if (type == kOpTypeMark && account) {
      for (const LightModelPtr& m : messages) {
        if (!m) continue;
        if (op->mark() == 3 || op->mark() == 4) account->removeUserStarring(m->rowid());
        if (op->mark() == 1 || op->mark() == 2) account->removeUserUnreading(m->rowid());
      }
    }
    return;
  }
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    if (type == kOpTypeMove && !sameFolder(set->folder(), op->folder())) continue;
    for (const LightModelPtr& m : set->messages()) {
      if (!m) continue;
      if (set->folder()) set->folder()->RemoveMovingMessage(m);
      if (type == kOpTypeRemove) backend_.messages().details().CleanFullFromCache(m->rowid());
    }
    neighbours_->ReloadMessages(set->messages());
  }
}

void ImapMessageOperations::PartialRevert(const OpModelPtr& op) {
  if (!neighbours_->Internet() || op->executedMessages().isEmpty()) return;
  std::weak_ptr<ImapMessageOperations> weak = weak_from_this();
  const auto revert = [weak, op] {
    if (const auto self = weak.lock()) self->neighbours_->Revert(op);
  };
  if (op->opType() == kOpTypeCopy || op->opType() == kOpTypeMove) {
    // The target's check first, so the revert finds the copied messages under their real UIDs.
    // Its completion runs however the check ends; the revert needs nothing more.
    (void)backend_.CheckFolder(op->folderTo(), kCheckQuick, -4, false, [revert](const Error&) { revert(); });
    return;
  }
  ConcurrentQueue::global(QueuePriority::Background)->async(revert);
}

void ImapMessageOperations::undoMarkLocally(const OpModelPtr& op) {
  const qint64 opposite = oppositeMark(op->mark());
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    const FolderPtr folder = set->folder();
    if (!folder) continue;
    for (const LightModelPtr& m : set->messages()) {
      FolderEntry entry;
      if (!m || !m->FolderEntryFor(folder->rowid(), &entry)) continue;
      qint64 flags = entry.flags;
      if (!applyMarkToFlags(opposite, &flags)) continue;
      m->SetFolderFlags(folder->rowid(), flags);
      writeFolderMap(m);
    }
    folder->UpdateUnread();
  }
}

void ImapMessageOperations::writeFolderMap(const LightModelPtr& record) {
  if (const AccountModelPtr account = account_.lock()) account->UpdateMessageForFolderUid(record);
}

// ---- Complete deletion ----

void ImapMessageOperations::CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages,
                                                            const FolderPtr& folder) {
  if (!folder || messages.isEmpty()) return;
  QMap<qint64, qint64> saved;
  for (auto it = messages.begin(); it != messages.end(); ++it) {
    FolderEntry entry;
    if (it.value() && it.value()->FolderEntryFor(folder->rowid(), &entry)) saved.insert(it.key(), entry.flags);
  }
  const AccountModelPtr account = account_.lock();
  const SLQueuePtr pool = account ? account->connQueue() : nullptr;
  if (!pool) return;
  folder->setLockUpdate(true);
  std::weak_ptr<ImapMessageOperations> weak = weak_from_this();
  pool->slEventsOperationWith(
      SLOperation::operation(kOpMessageCompleteDelete, [weak, messages, folder, saved](const ConnectionPtr& c) {
        const auto self = weak.lock();
        const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(c);
        if (self && imap) self->runCompleteDeletion(messages, folder, saved, *imap);
        folder->setLockUpdate(false);
      }));
}

void ImapMessageOperations::runCompleteDeletion(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder,
                                                const QMap<qint64, qint64>& savedFlags, CTCoreAccountImap& c) {
  QList<qint64> uids;
  for (qint64 uid : messages.keys()) {
    if (CTCoreAccountImap::validUid(uid)) uids << uid;
  }
  if (uids.isEmpty()) return;
  Error e = c.session() ? CheckUidValidity(*c.session(), folder)
                        : Error(kSkylarkErrorDomain, 1, QStringLiteral("Not an IMAP connection"));
  if (e.ok()) c.StoreFlags(folder->name(), uids, 9, &e);
  if (e.ok()) {
    Const::Test([&] { return QStringLiteral("Completely Deleted %1").arg(uids.size()); });
    Error x;
    if (!c.ExpungeUids(folder->name(), uids, &x))
      SystemLog(kLogWordError,
                QStringLiteral("CompletelyDeleteMessagesNewCall Cannot expunge %1 %2").arg(folder->name(), errorText(x)));
    c.clearChangedServer();
    // Unlinked from this folder first; gone from the store only when no other folder holds it.
    for (const LightModelPtr& m : messages) {
      if (!m) continue;
      m->RemoveFolder(folder);
      if (m->FolderUidsCount() == 0) backend_.messages().rows().DeleteMessageAndBodyForMessage(m);
    }
    neighbours_->ReloadMessages(messages.values());
    return;
  }
  SystemLog(kLogWordError, QStringLiteral("CompletelyDeleteMessagesNewCall %1").arg(errorText(e)));
  neighbours_->LogError(QStringLiteral("cannot delete %1 from %2").arg(uids.size()).arg(folder->name()), e, kLogCannotCopy);
  if (!IsUidValidityChanged(e)) c.clearChangedServer();  // a store of \Deleted may be repeated
  const std::shared_ptr<SLOperation> running = c.operation();
  if (!IsUidValidityChanged(e) && running && running->isRetring() &&
      ClassifyFailure(e, c.changedServer()) == RetryVerdict::Retry) {
    c.setLastError(e);
    return;
  }
  // For good: the messages are not deleted, so they come back into the folder.
  for (auto it = messages.begin(); it != messages.end(); ++it) {
    const LightModelPtr& m = it.value();
    if (m && CTCoreAccountImap::validUid(it.key()) && !m->UidFlagsFolderId(folder->rowid()))
      m->AddFolderx(folder, it.key(), savedFlags.value(it.key(), 0));
  }
  neighbours_->ReloadMessages(messages.values());
}

// ---- The direct store of the folder sync ----

void ImapMessageOperations::MarkMessagesSpecific(const QList<LightModelPtr>& messages, qint64 mark,
                                                 CTCoreAccountImap& connection) {
  const AccountModelPtr account = account_.lock();
  if (!account) return;
  // The map is built under the mark queue, so it sees the flags of marks made before; the server
  // stores run outside it, so a slow server never holds up the user's marks.
  QMap<qint64, QList<qint64>> byFolder;
  {
    std::lock_guard l(markQueue_);
    for (const LightModelPtr& m : messages) {
      if (!m) continue;
      m->forEachFolderEntry([&](const FolderEntry& entry) {
        if (entry.uid <= 0) return;
        const bool wanted = (mark == 2 && !(entry.flags & kFlagSeen)) || (mark == 1 && (entry.flags & kFlagSeen)) ||
                            (mark == 3 && !(entry.flags & kFlagFlagged)) || (mark == 4 && (entry.flags & kFlagFlagged));
        if (!wanted) return;
        const FolderPtr f = account->isFolderPresentId(entry.folder);
        if (f && !f->isNotImap()) byFolder[entry.folder] << entry.uid;
      });
    }
  }
  for (auto it = byFolder.begin(); it != byFolder.end(); ++it) {
    const FolderPtr f = account->isFolderPresentId(it.key());
    if (!f) continue;
    Error e = connection.session() ? CheckUidValidity(*connection.session(), f) : Error();
    if (e.ok()) connection.StoreFlags(f->name(), it.value(), mark, &e);
    if (e.ok()) {
      Const::Test([&] {
        return QStringLiteral("MarkMessagesSpecific %1 Flagged %2 %3").arg(account->mail(), f->name()).arg(it.value().size());
      });
      continue;
    }
    SystemLog(kLogWordError, QStringLiteral("MarkMessagesSpecific %1 %2 %3").arg(account->mail(), f->name(), errorText(e)));
    connection.setLastError(e);
  }
  neighbours_->SpecialMarkMessages(messages, mark, false);
}

}  // namespace skylark
