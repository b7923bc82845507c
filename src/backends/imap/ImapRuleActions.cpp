// Rule actions on the rule's connection.
#include "backends/imap/ImapRuleActions.h"

#include "accounts/CTCoreAccountImap.h"
#include "backends/imap/ImapUidValidityGuard.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark {

namespace {

QString errorText(const Error& e) { return e.description.isEmpty() ? QString::number(e.code) : e.description; }

// The UIDVALIDITY check first: a rule must never act on a UID that now names another message.
Error guard(CTCoreAccountImap& c, const FolderPtr& folder) {
  // Answering an error here lets callers go straight on to their server call: they make it only
  // while the error is ok, so a missing session never gets dereferenced.
  if (!c.session()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Not an IMAP connection"));
  return CheckUidValidity(*c.session(), folder);
}

}  // namespace

// A null `neighbours` is replaced by a default object, so the methods below use the pointer
// without testing it.
ImapRuleActions::ImapRuleActions(const AccountModelPtr& account, std::shared_ptr<ImapOperationNeighbours> neighbours)
    : account_(account),
      neighbours_(neighbours ? std::move(neighbours) : std::make_shared<ImapOperationNeighbours>()) {}

template <typename Call>
bool ImapRuleActions::eachSet(const QList<OpModelPtr>& ops, Call&& call) {
  // Tells whether `call` ran at all, not whether it succeeded. A null operation, or a set without
  // a folder or UIDs, is passed over without a call, so its status is not touched here.
  bool any = false;
  for (const OpModelPtr& op : ops) {
    if (!op) continue;
    for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
      if (!set->folder() || set->uids().isEmpty()) continue;
      any = true;
      // A false answer ends the whole walk, the remaining operations included, not just the sets
      // of this one.
      if (!call(op, set, set->uids().first())) return any;
    }
  }
  return any;
}

// Called by the actions once for each set they handle, right after its server call. A success
// passes through running on its way to completed; a failure goes to failed directly.
void ImapRuleActions::settle(const OpModelPtr& op, bool ok) {
  // The rule's operations come pending; the history completes only what ran.
  if (ok) neighbours_->UpdateOpStatus(op, kOpStatusRunning);
  neighbours_->UpdateOpStatus(op, ok ? kOpStatusCompleted : kOpStatusFailed);
}

bool ImapRuleActions::MarkRule(CTCoreAccountImap& c, const ActionPrepareModel& prepared) {
  // The account is held weakly and may be gone by now; its address only serves the log line, so
  // the marking goes on with an empty one.
  const AccountModelPtr account = account_.lock();
  const QString mail = account ? account->mail() : QString();
  eachSet(prepared.markOps, [&](const OpModelPtr& op, const OpFoldersMessagesPtr& set, qint64 uid) {
    const QString folder = set->folder()->name();
    Error e = guard(c, set->folder());
    // A failed guard leaves its error in `e`: the store is skipped, and that same error is logged
    // and settles the operation as failed. The walk then goes on with the next set.
    if (e.ok()) c.StoreFlags(folder, {uid}, op->mark(), &e);
    if (e.ok()) Const::Test([&] { return QStringLiteral("Imap MarkRule %1 Flagged %2").arg(mail, folder); });
    else SystemLog(kLogWordError, QStringLiteral("Imap MarkRule %1 %2 %3").arg(mail, folder, errorText(e)));
    settle(op, e.ok());
    return true;
  });
  return false;
}

bool ImapRuleActions::CopyRule(CTCoreAccountImap& c, const ActionPrepareModel& prepared) {
  eachSet(prepared.copyOps, [&](const OpModelPtr& op, const OpFoldersMessagesPtr& set, qint64 uid) {
    const QString to = op->folderTo() ? op->folderTo()->name() : QString();
    // The target is tested before the guard, so an operation without one fails without asking the
    // server anything.
    Error e = op->folderTo() ? guard(c, set->folder()) : Error(kSkylarkErrorDomain, 20003, QStringLiteral("No target folder"));
    if (e.ok()) c.CopyMessagesx(set->folder()->name(), to, {uid}, &e);
    if (e.ok()) Const::Test([&] { return QStringLiteral("CopyRule %1").arg(to); });
    else SystemLog(kLogWordError, QStringLiteral("CopyRule %1 %2").arg(to, errorText(e)));
    settle(op, e.ok());
    return true;
  });
  return false;
}

bool ImapRuleActions::MoveRule(CTCoreAccountImap& c, const ActionPrepareModel& prepared) {
  bool all = true;
  // `all` starts out true, so it cannot tell "every move worked" from "nothing to move"; `any`
  // does. No sets gives false, and so do three moves of which the second fails, although the third
  // is still carried out.
  const bool any = eachSet(prepared.moveOps, [&](const OpModelPtr& op, const OpFoldersMessagesPtr& set, qint64 uid) {
    const QString folder = set->folder()->name();
    Error e = op->folderTo() ? guard(c, set->folder()) : Error(kSkylarkErrorDomain, 20003, QStringLiteral("No target folder"));
    // `folderTo()` can be dereferenced here because a missing target has already put an error in
    // `e`.
    if (e.ok()) c.MoveMessagesx(folder, op->folderTo()->name(), {uid}, &e);
    if (e.ok()) Const::Test([&] { return QStringLiteral("MoveRule %1").arg(folder); });
    else SystemLog(kLogWordError, QStringLiteral("MoveRule %1 %2").arg(folder, errorText(e)));
    settle(op, e.ok());
    all = all && e.ok();
    // Done after a failed move as well, so a message does not stay listed as moving in the
    // operation's folder once its attempt is over.
    if (op->folder()) {
      for (const LightModelPtr& m : set->messages()) op->folder()->RemoveMovingMessage(m);
    }
    return true;
  });
  return any && all;
}

bool ImapRuleActions::DeleteRule(CTCoreAccountImap& c, const ActionPrepareModel& prepared) {
  // Overwritten by each set, unlike the running "and" in MoveRule: a success followed by a failure
  // gives false, a failure followed by a success gives true, and no sets gives false.
  bool last = false;
  eachSet(prepared.deleteOps, [&](const OpModelPtr& op, const OpFoldersMessagesPtr& set, qint64 uid) {
    const QString folder = set->folder()->name();
    Error e = guard(c, set->folder());
    if (e.ok()) c.StoreFlags(folder, {uid}, 9, &e);
    if (e.ok()) Const::Test([&] { return QStringLiteral("DeleteRule %1").arg(folder); });
    else SystemLog(kLogWordError, QStringLiteral("DeleteRule %1 %2").arg(folder, errorText(e)));
    settle(op, e.ok());
    last = e.ok();
    if (op->folder()) {
      for (const LightModelPtr& m : set->messages()) op->folder()->RemoveMovingMessage(m);
    }
    return true;
  });
  return last;
}

void ImapRuleActions::readAhead(CTCoreAccountImap& c, RuleLookAhead& lookAhead) {
  // What the look-ahead already holds is not replaced, and nothing is read when no record follows.
  if (!lookAhead.next || lookAhead.holds()) return;
  eachSet(lookAhead.next->transferOps, [&](const OpModelPtr&, const OpFoldersMessagesPtr& set, qint64 uid) {
    // A failure here is only a miss: the next record reads again, and fails alone if it must.
    Error e = guard(c, set->folder());
    std::optional<QByteArray> data;
    if (e.ok()) data = c.FetchRfc(set->folder()->name(), uid, &e);
    // Kept under folder and UID, the pair TransfersRule asks for when that record's turn comes.
    if (e.ok() && data) lookAhead.keep(set->folder(), uid, std::move(*data));
    return false;  // the first message alone
  });
}

bool ImapRuleActions::TransfersRule(CTCoreAccountImap& c, const ActionPrepareModel& prepared) {
  bool last = false;
  RuleLookAhead* lookAhead = prepared.lookAhead.get();
  eachSet(prepared.transferOps, [&](const OpModelPtr& op, const OpFoldersMessagesPtr& set, qint64 uid) {
    const QString folder = set->folder()->name();
    // A message read ahead was read under the same UIDVALIDITY check: its bytes are this UID's
    // message whatever the server did since (the removal checks again before it acts).
    std::optional<QByteArray> data;
    if (lookAhead) {
      // Empty bytes count as a miss, so `data` stays unset and the message is downloaded below.
      if (QByteArray ahead = lookAhead->take(set->folder(), uid); !ahead.isEmpty()) data = std::move(ahead);
    }
    Error e;
    // With bytes read ahead, `e` keeps its default ok and both the guard and the download are
    // skipped.
    if (!data) e = guard(c, set->folder());
    if (e.ok() && !data) data = c.FetchRfc(folder, uid, &e);
    // A download that reports no error but brings no bytes is made a failure, so an empty message
    // is never handed to the other account.
    if (e.ok() && (!data || data->isEmpty())) e = Error(kSkylarkErrorDomain, 20003, QStringLiteral("The message is empty"));
    if (!e.ok()) {
      SystemLog(kLogWordError, QStringLiteral("TransfersRule error first download transfer from %1 %2 %3")
                                   .arg(folder, op->folderTo() ? op->folderTo()->name() : QString(), errorText(e)));
      settle(op, false);
      // Needed although `last` starts false: an earlier hand-over may have set it to true, and the
      // failed download must override that.
      last = false;
      return false;  // the rest keeps its status, and no removal follows
    }
    // The operation is not settled on this path but passed along with the data. The callback reads
    // ahead on this same connection `c`, and does nothing when the rule run has no look-ahead.
    last = neighbours_->TransfersRuleToOther(*data, op, prepared, [&] {
      if (!lookAhead) return;
      readAhead(c, *lookAhead);
      lookAhead->runBesides();
    });
    return true;
  });
  return last;
}

}  // namespace skylark
