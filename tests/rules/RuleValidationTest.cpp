// The checks that run before a rule is saved or enabled, as one table.
#include <gtest/gtest.h>

#include <functional>

#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RulesModel.h"
#include "rules/model/ValidateRuleModel.h"

namespace skylark {
namespace {

// Runs ValidateRule and ValidateEnableRule over a table of small rules and compares the verdict,
// the numeric tag and, where given, the message. The helpers build a rule that is complete as far
// as the clause needs, and a case then leaves out or clears the one value it is about. Because a
// rule can have more than one fault, the tag also shows which check answers first.
ConditionPtr addCondition(const RulePtr& rule, qint64 clause, const QString& text = QStringLiteral("x")) {
  const ConditionPtr c = ConditionModel::initWithRule(rule, false);
  c->setClause(clause);
  c->setOptionText(text);
  if (clause == 200 || clause == 300) c->setOptionFirstValue(std::make_shared<AccountMiniModel>(QStringLiteral("a@example.org")));
  if (clause == 300) c->setOptionSecondValue(FolderMiniModel::initWithRowid(1, 1));
  if (clause == 32 || clause == 33) c->setOptionFirstValue({});
  rule->conditionControllerx()->AddCondition(c);
  return c;
}

// The two values stay empty unless given, which is how the cases for a missing sound and a missing
// folder are made.
ActionPtr addAction(const RulePtr& rule, qint64 type, const ArchiveValue& first = {}, const ArchiveValue& second = {}) {
  const ActionPtr a = ActionModel::initWithRule(rule);
  a->setActionType(type);
  a->setOptionFirstValue(first);
  a->setOptionSecondValue(second);
  rule->actionControllerx()->AddAction(a);
  return a;
}

// 1 asks for all conditions and 0 for any of them. The name is filled in so that the name check
// does not hide the check under test.
RulePtr named(qint64 all = 1) {
  RulePtr r = RulesModel::initRule(false);
  r->setName(QStringLiteral("R"));
  r->ChangeAnyall(all);
  return r;
}

TEST(RuleValidation, TheChecksInTheirOrder) {
  struct Case {
    const char* name;
    std::function<RulePtr()> make;
    bool enabling;
    bool valid;
    // 0 goes with a valid rule. For conditions, 1 is a bad text, 2 a missing first value, 3 a
    // missing second value and 4 no Account condition. For actions, 10 is a missing first value,
    // 11 a missing second value and 12 an export action on enabling. 50 is the name.
    qint64 tag;
    QString text;  // the whole text, or empty to leave it unchecked
  };
  const auto account = std::make_shared<AccountMiniModel>(QStringLiteral("a@example.org"));
  const QList<Case> cases{
      {"an empty name fails before any condition", [] {
         RulePtr r = named();
         r->setName(QString());
         // This condition is faulty as well and would answer tag 1, so getting 50 proves that the
         // name is checked first.
         addCondition(r, 1, QString());
         return r;
       }, false, false, 50, QStringLiteral("The rule needs a valid name")},
      {"a name of blanks passes the name check", [] {
         RulePtr r = named(0);
         // The name is tested for being empty without trimming, so two blanks count as a name.
         r->setName(QStringLiteral("  "));
         return r;
       }, false, true, 0, {}},
      {"a From condition with no text answers its own failure", [] {
         RulePtr r = named();
         addCondition(r, 1, QString());
         return r;
       }, false, false, 1, QStringLiteral("Condition nr 1 From has an invalid text")},
      {"all conditions and only a From condition needs an Account condition", [] {
         RulePtr r = named(1);
         // The condition itself is complete, with the text x; the rule fails as a whole because
         // all conditions must hold and none of them names an account.
         addCondition(r, 1);
         return r;
       }, false, false, 4, QStringLiteral("The rule needs at least an Account condition")},
      {"the same with any condition passes", [] {
         RulePtr r = named(0);
         addCondition(r, 1);
         return r;
       }, false, true, 0, {}},
      {"nothing at all with all conditions fails", [] { return named(1); }, false, false, 4, {}},
      {"nothing at all with any condition passes", [] { return named(0); }, false, true, 0, {}},
      {"a Date condition with no text", [] {
         RulePtr r = named(0);
         addCondition(r, 11, QString());
         return r;
       }, false, false, 1, QStringLiteral("Condition nr 1 Date has an invalid text")},
      {"a Date condition that is not a number", [] {
         RulePtr r = named(0);
         addCondition(r, 11, QStringLiteral("soon"));
         return r;
       }, false, false, 1, QStringLiteral("Condition nr 1 Date has to be an integer, not zero")},
      {"a Date condition of zero days", [] {
         RulePtr r = named(0);
         // Zero is a number but still refused, while -3 in the next case passes.
         addCondition(r, 11, QStringLiteral("0"));
         return r;
       }, false, false, 1, {}},
      {"a Date condition of minus three days passes", [] {
         RulePtr r = named(0);
         addCondition(r, 11, QStringLiteral("-3"));
         return r;
       }, false, true, 0, {}},
      {"the second condition's missing group", [] {
         RulePtr r = named(1);
         // The helper gives this condition its account and folder, so it passes and also meets the
         // need for an Account condition. The message therefore counts to the second one.
         addCondition(r, 300);
         addCondition(r, 32);
         return r;
       }, false, false, 2, QStringLiteral("Condition nr 2 Sender is member of a group has an invalid first value")},
      {"an Account condition without its folder", [] {
         RulePtr r = named(1);
         // The helper has already set a folder, and clearing it leaves only the second value
         // missing.
         addCondition(r, 300)->setOptionSecondValue({});
         return r;
       }, false, false, 3, {}},
      {"a Play Sound action without a sound", [] {
         RulePtr r = named(0);
         addAction(r, 30);
         return r;
       }, false, false, 10, QStringLiteral("Action nr 1 Play Sound has an invalid first value")},
      {"a Move action with an account and no folder", [account] {
         RulePtr r = named(0);
         // The account fills the first value, so the check gets past tag 10 and stops at the
         // folder.
         addAction(r, 1, account);
         return r;
       }, false, false, 11, QStringLiteral("Action nr 1 Move Message has an invalid second value")},
      {"a Mark as Read action is always valid", [] {
         RulePtr r = named(0);
         addAction(r, 20);
         return r;
       }, false, true, 0, {}},
      {"a complete Export action passes the full validation", [] {
         RulePtr r = named(0);
         addAction(r, 200, QStringLiteral("/tmp"));
         return r;
       }, false, true, 0, {}},
      {"but it cannot be enabled", [] {
         RulePtr r = named(0);
         // The same rule as in the case before; only the enabling check refuses it, so such a rule
         // can be saved but not switched on.
         addAction(r, 200, QStringLiteral("/tmp"));
         return r;
       }, true, false, 12, QStringLiteral("A rule with export action cannot be enabled")},
      {"enabling a complete rule passes", [] {
         RulePtr r = named(1);
         addCondition(r, 300);
         addAction(r, 30, CustomSoundModel::initWithSystemSound(QStringLiteral("Ping")));
         return r;
       }, true, true, 0, {}},
  };
  for (const Case& c : cases) {
    const RulePtr rule = c.make();
    const ValidateRuleModel v = c.enabling ? ValidateEnableRule(*rule) : ValidateRule(*rule);
    EXPECT_EQ(v.valid, c.valid) << c.name;
    EXPECT_EQ(v.validityTag, c.tag) << c.name;
    // An empty text in the table means that the wording is not compared, while the tag still is.
    if (!c.text.isEmpty()) {
      EXPECT_EQ(v.text, c.text) << c.name;
    }
    if (c.valid) {
      EXPECT_TRUE(v.text.isEmpty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace skylark
