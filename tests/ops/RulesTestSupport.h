// What the tests of rules over a real IMAP account share: the sync's rules neighbour as the
// program has it (the engine), folder references resolved against the test's account, and a
// "From contains → Move to" rule.
#pragma once

#include "ImapLiveAccount.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "model/FolderServices.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/RulesModel.h"

namespace skylark::testing {

class RulesSync final : public RecordingNeighbours {
 public:
  std::shared_ptr<RulesEngine> engine;
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    return engine ? engine->InOutboundRules(records, inbound, folder) : QList<LightModelPtr>{};
  }
  void RulesCheckBegins(const FolderPtr& folder) override {
    if (engine) engine->CheckBegins(folder);
  }
  void RulesCheckEnds(const FolderPtr& folder) override {
    if (engine) engine->CheckEnds(folder);
  }
};

class AccountFolders final : public FolderServices {
 public:
  std::shared_ptr<AccountModel> account;
  FolderPtr FolderForRowIdAccId(qint64 rowid, qint64) override { return account ? account->isFolderPresentId(rowid) : nullptr; }
};

// An enabled rule `idx` of `direction` (incoming or outgoing): the condition `clause` contains
// `text`, the action of `actionType` (1 move, 2 copy, 6 label) into `to`.
inline RulePtr folderRule(qint64 idx, const QString& name, qint64 clause, const QString& text, qint64 actionType,
                          const AccountModel& account, const FolderPtr& to, qint64 direction = RulesModel::kIncoming) {
  RulePtr r = RulesModel::initRule(false);
  r->setIdx(idx);
  r->setName(name);
  r->setEnabledx(true);
  r->setInboundOutbound(direction);
  ConditionPtr c = ConditionModel::initWithRule(r, false);
  c->setClause(clause);
  c->setOption(1);
  c->setOptionText(text);
  r->conditionControllerx()->AddCondition(c);
  ActionPtr a = ActionModel::initWithRule(r);
  a->setActionType(actionType);
  a->setOptionFirstValue(AccountMiniModel::initWithAccountModel(account));
  a->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*to));
  r->actionControllerx()->AddAction(a);
  return r;
}

// An enabled rule `idx`: the condition `clause` contains `text`, the action a move to `to`.
inline RulePtr moveRule(qint64 idx, const QString& name, qint64 clause, const QString& text, const AccountModel& account,
                        const FolderPtr& to) {
  return folderRule(idx, name, clause, text, 1, account, to);
}

}  // namespace skylark::testing
