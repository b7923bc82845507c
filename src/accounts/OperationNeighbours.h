// What carrying recorded operations and rule actions to the server (IMAP and Exchange alike) needs of the neighbours not
// built yet: the operation history (status, progress, revert), the message list and the folder
// on screen, the logger's operation lines, the further effect of a mark and the hand-over of a
// transferred message to another account. Every call has a do-nothing default (the history's
// two setters write the operation's own fields), so the back end runs headless and tests record
// what it asked for.
#pragma once

#include <QByteArray>
#include <QList>

#include <memory>

#include "accounts/InternetCheck.h"
#include "accounts/OpModel.h"
#include "core/LogController.h"
#include "platform/foundation/Error.h"

namespace skylark {

class OperationNeighbours {
 public:
  virtual ~OperationNeighbours() = default;

  // ---- Operation history ----
  virtual void UpdateOpStatus(const OpModelPtr& op, qint64 status) { op->setStatus(status); }
  virtual void UpdatePartiaCount(const OpModelPtr& op, qint64 count) { op->setPartialCount(count); }
  // The record as it stands is written now, and waited for: a server step that follows cannot be
  // repeated safely after a kill unless the history holds what came before it.
  virtual void SaveProgressNow(const OpModelPtr& /*op*/) {}
  // The operation is set reverted and the account performs its inverse on what was carried out.
  virtual void Revert(const OpModelPtr& /*op*/) {}

  // ---- Message list ----
  // The folder the user is looking at for the record's account, or none.
  virtual FolderPtr GetRealSelectedFolderForMessage(const LightModelPtr& /*record*/) { return nullptr; }
  virtual void AddLayoutMessages(const FolderPtr& /*folder*/, const QList<LightModelPtr>& /*records*/) {}
  virtual void RemoveLayoutMessages(const FolderPtr& /*folder*/, const QList<LightModelPtr>& /*records*/) {}
  virtual void ReloadMessages(const QList<LightModelPtr>& /*records*/) {}

  // ---- Logger: a level-4 line with its operation code ----
  virtual void LogError(const QString& text, const Error& error, qint64 code) {
    LogController::sharedcontroller().LogError(text, error.ok() ? std::nullopt : std::optional<Error>(error), code, nullptr);
  }

  // ---- Marks ----
  // The mark's folder effect (star copies to Starred, spam moves to Spam, ...).
  virtual void SpecialMarkMessages(const QList<LightModelPtr>& /*records*/, qint64 /*mark*/, bool /*thread*/) {}

  // ---- Rules ----
  // Stores a message transferred by a rule in the operation's target folder of another account;
  // true when it was stored (the hand-over sets the operation's status). `meanwhile`, work on the
  // rule's connection to this account, runs exactly once: while the target stores, else at once.
  virtual bool TransfersRuleToOther(const QByteArray& /*data*/, const OpModelPtr& /*op*/,
                                    const ActionPrepareModel& /*prepared*/, const std::function<void()>& meanwhile) {
    if (meanwhile) meanwhile();
    return false;
  }

  // ---- Network ----
  virtual bool Internet() const { return InternetCheck::sharedInternet().Internet(); }
};

}  // namespace skylark
