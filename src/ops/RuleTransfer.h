// A matched rule's hand-over of one message to a folder of another account: the raw bytes the
// source's back end read are stored in the target, on the rule's own connection to it (an
// Exchange target: through the transfer runner's writer for it, an item the server must name), and
// the Transfer operation is completed or failed by the answer. The copy is left as the target gives
// it (unread, no entry in the map of transferred messages); the rule's removal from the source
// runs only on a YES.
#pragma once

#include <QHash>

#include <functional>
#include <memory>
#include <mutex>

#include "accounts/CTCoreAccountBase.h"
#include "accounts/OpModel.h"

namespace skylark {

class AccountModel;
class Operations;

class RuleTransfer {
 public:
  // The rule's connection to a target account; by default one "Rules" connection per account
  // (index 999, 30 s), made on first use and kept.
  using ConnectionFor = std::function<ConnectionPtr(const std::shared_ptr<AccountModel>& target)>;
  explicit RuleTransfer(std::weak_ptr<Operations> history, ConnectionFor connections = {});

  // YES only when the target confirmed the copy. No data, no connection, or a kind of target
  // whose writer is not built yet: NO, the status left as it was. `meanwhile` (the source's own
  // work, on its connection) runs exactly once: while the target stores the message, else at once.
  bool TransfersRuleToOther(const QByteArray& data, const OpModelPtr& op, const ActionPrepareModel& prepared,
                            const std::function<void()>& meanwhile = {});

 private:
  ConnectionPtr connectionFor(const std::shared_ptr<AccountModel>& target);
  // An Exchange target: the message stored through the transfer runner's writer for it.
  bool toExchange(const QByteArray& data, const OpModelPtr& op, const std::shared_ptr<AccountModel>& target,
                  const std::function<void()>& besides);
  void settle(const OpModelPtr& op, qint64 status);

  std::weak_ptr<Operations> history_;
  ConnectionFor connections_;
  std::mutex mutex_;
  QHash<QString, ConnectionPtr> kept_;  // by the target's address
};

}  // namespace skylark
