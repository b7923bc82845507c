// A matched rule's actions on an IMAP account, carried out at once on the rule's own connection
// (no pool, no chunks, no re-runs): one server call per per-folder set, with the set's first UID,
// each operation set completed or failed as its call returns. The rules engine asks for them
// through the account object's rule hooks.
#pragma once

#include <memory>

#include "accounts/AccountModel.h"
#include "accounts/OpModel.h"
#include "backends/imap/ImapOperationNeighbours.h"

namespace skylark {

class CTCoreAccountImap;

class ImapRuleActions {
 public:
  ImapRuleActions(const AccountModelPtr& account, std::shared_ptr<ImapOperationNeighbours> neighbours);

  // The mark operations' codes stored; answers false.
  bool MarkRule(CTCoreAccountImap& connection, const ActionPrepareModel& prepared);
  // Copies to the operations' target folders; answers false.
  bool CopyRule(CTCoreAccountImap& connection, const ActionPrepareModel& prepared);
  // Moves; true only when every move reached the server, so a removal of the same action runs
  // only after the message is safe in its target.
  bool MoveRule(CTCoreAccountImap& connection, const ActionPrepareModel& prepared);
  // \Deleted on the message (never expunged here: the folder's own expunge takes it); the
  // result of the last set.
  bool DeleteRule(CTCoreAccountImap& connection, const ActionPrepareModel& prepared);
  // Downloads the raw message and hands it over to the other account; the last hand-over's
  // answer, false at once when a download fails (later operations keep their status). In a rule
  // run the message may have been read ahead, and while it goes up the next record's is read.
  bool TransfersRule(CTCoreAccountImap& connection, const ActionPrepareModel& prepared);

 private:
  // Runs `call` for the first UID of every set of every operation; false when there was none.
  template <typename Call>
  bool eachSet(const QList<OpModelPtr>& ops, Call&& call);
  void settle(const OpModelPtr& op, bool ok);
  // The next record's first message to transfer, read into the look-ahead when it holds none.
  void readAhead(CTCoreAccountImap& connection, RuleLookAhead& lookAhead);

  std::weak_ptr<AccountModel> account_;
  std::shared_ptr<ImapOperationNeighbours> neighbours_;
};

}  // namespace skylark
