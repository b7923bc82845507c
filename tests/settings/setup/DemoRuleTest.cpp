// The demo's rule "Newsletters": only a demo run asks for it, it waits until the demo account
// lists its folder, it is stored once (a later run finds it and adds no second one), and it
// files what the demo mailbox's newsletters are sent from into that folder. The demo run's alias.
#include <gtest/gtest.h>

#include "../../rules/RuleTestSupport.h"
#include "model/FolderMiniModel.h"
#include "rules/engine/RuleStorage.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "accounts/AliasList.h"
#include "settings/setup/DemoAccount.h"

namespace skylark {
namespace {

qsizetype named(const RuleStorage& storage, const QString& name) {
  qsizetype n = 0;
  for (const RulePtr& r : storage.GetData()) n += r && r->name().value_or(QString()) == name;
  return n;
}

TEST(DemoRule, OnlyADemoRunAsksForIt) {
  EXPECT_TRUE(DemoAccount::wantsRule({{QStringLiteral("SKYLARK_DEMO_RULES"), QStringLiteral("1")}}));
  EXPECT_FALSE(DemoAccount::wantsRule({{QStringLiteral("SKYLARK_DEMO_USER"), QStringLiteral("alice")}}));
}

// The demo run's alias copies what it sends to the assistant; it is listed once, however often
// the demo starts.
TEST(DemoRule, TheDemoRunsAliasHasAnAutomaticCc) {
  EXPECT_TRUE(DemoAccount::wantsAlias({{QStringLiteral("SKYLARK_DEMO_ALIAS"), QStringLiteral("1")}}));
  EXPECT_FALSE(DemoAccount::wantsAlias({{QStringLiteral("SKYLARK_DEMO_RULES"), QStringLiteral("1")}}));
  const AccountModelPtr account = rulestest::account(DemoAccount::kAddress, 1);
  EXPECT_TRUE(DemoAccount::addAlias(account));
  EXPECT_FALSE(DemoAccount::addAlias(account)) << "listed once";
  const QList<AliasPtr> aliases = account->aliascontrollerx().GetArray();
  ASSERT_EQ(aliases.size(), 1);
  EXPECT_EQ(aliases.first()->mail, DemoAccount::kAliasAddress);
  EXPECT_EQ(aliases.first()->autoCcBcc, DemoAccount::kAliasCc);
  EXPECT_EQ(aliases.first()->autoCcBccSel, 1u) << "a Cc";
}

TEST(DemoRule, IsStoredOnceTheAccountListsItsFolderAndNeverTwice) {
  rulestest::LocalDb local;
  const AccountModelPtr account = rulestest::account(DemoAccount::kAddress, 1);
  rulestest::folder(account, 10, QStringLiteral("INBOX"), kFolderInbox);
  {
    const auto storage = RuleStorage::create({});
    storage->LoadModels(local.db);
    EXPECT_FALSE(DemoAccount::storeRule(*storage, account)) << "no folder yet: to be asked again";
    EXPECT_EQ(named(*storage, DemoAccount::kRuleName), 0);
    const FolderPtr news = rulestest::folder(account, 11, DemoAccount::kRuleFolder);
    EXPECT_TRUE(DemoAccount::storeRule(*storage, account));
    EXPECT_TRUE(DemoAccount::storeRule(*storage, account));
    ASSERT_EQ(named(*storage, DemoAccount::kRuleName), 1);
  }
  // A later demo run: the stored rule is found, none added.
  const auto storage = RuleStorage::create({});
  storage->LoadModels(local.db);
  EXPECT_TRUE(DemoAccount::storeRule(*storage, account));
  ASSERT_EQ(named(*storage, DemoAccount::kRuleName), 1);
  RulePtr rule;
  for (const RulePtr& r : storage->GetData())
    if (r->name().value_or(QString()) == DemoAccount::kRuleName) rule = r;
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->enabledx());
  EXPECT_EQ(rule->inboundOutbound(), RulesModel::kIncoming);
  const QList<ConditionPtr> conditions = rule->conditionControllerx()->GetData();
  ASSERT_EQ(conditions.size(), 1);
  EXPECT_EQ(conditions.first()->clause(), 1) << "From";
  EXPECT_EQ(conditions.first()->option(), 1) << "contains";
  EXPECT_TRUE(QStringLiteral("digest@news.example.com").contains(conditions.first()->optionText().value_or(QString())))
      << "the demo mailbox's newsletters are sent from there";
  const QList<ActionPtr> actions = rule->actionControllerx()->GetData();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions.first()->actionType(), 1) << "Move to";
  const auto target = actions.first()->optionSecondValue().objectAs<FolderMiniModel>();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->rowid(), 11);
  EXPECT_EQ(target->accId(), 1);
}

}  // namespace
}  // namespace skylark
