// What every account's back end is connected to, made once by the composition root (AppComposition,
// at start-up): what a sync finds reaches the new-mail notifier, the body prefetch, the spam filter
// and the controller's reloads and counts; the parts not built yet are the named stand-ins of
// UnbuiltNeighbours.h, listed by unbuilt().
#pragma once

#include <QStringList>

#include <memory>

#include "accounts/ConnectionQueue.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "backends/imap/ImapOperationNeighbours.h"
#include "backends/imap/ImapSyncAccount.h"
#include "backends/pop_local/PopNeighbours.h"

namespace skylark {

class LogicCore;

class AccountWiring {
 public:
  // The later parts; each must be given (a stand-in until the part exists).
  struct Parts {
    std::shared_ptr<MessageListPart> list;
    std::shared_ptr<RulesPart> rules;
    std::shared_ptr<OperationHistoryPart> history;
    std::shared_ptr<SenderPicturesPart> pictures;
    // The new-mail notifier's own neighbours.
    std::shared_ptr<SpamFilter> spamBridge;
    std::shared_ptr<SpamMover> spamMover;
    std::shared_ptr<NewMailHooks> newMailHooks;
  };
  // Every part a stand-in: what the program has today.
  static Parts unbuiltParts();

  // The neighbours over the controller's own services; `logic` outlives every account.
  AccountWiring(const std::shared_ptr<LogicCore>& logic, Parts parts);

  const std::shared_ptr<ImapSyncNeighbours>& sync() const { return sync_; }
  const std::shared_ptr<ImapOperationNeighbours>& operations() const { return operations_; }
  // What the POP accounts' downloads reach: the same list, counts, alerts, filter and rules.
  const std::shared_ptr<PopNeighbours>& pop() const { return pop_; }
  const std::shared_ptr<PrefetchSource>& prefetch() const { return prefetch_; }
  const Parts& parts() const { return parts_; }
  // The names of the parts that are stand-ins, in the order of Parts.
  QStringList unbuilt() const;

 private:
  Parts parts_;
  std::shared_ptr<ImapSyncNeighbours> sync_;
  std::shared_ptr<ImapOperationNeighbours> operations_;
  std::shared_ptr<PopNeighbours> pop_;
  std::shared_ptr<PrefetchSource> prefetch_;
};

}  // namespace skylark
