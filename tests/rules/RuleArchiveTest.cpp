// The stored form of a rule: every clause and action kind goes through its archive and back
// unchanged, byte for byte, and a row naming a class the rules do not store gives no rule.
#include <gtest/gtest.h>

#include "accounts/AccountReferences.h"
#include "core/LogSink.h"
#include "model/FolderMiniModel.h"
#include "model/GroupModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RuleCodes.h"
#include "rules/model/RulesModel.h"

namespace skylark {
namespace {

// Builds rules in memory, archives them with Info(), reads them back through
// RulesModel::initWithDictionary and compares the bytes as well as selected fields. The helpers
// pick a value by the kind of a clause or action code, and everyKind() puts those values into one
// rule by walking the rulecodes tables, so a code added there joins the tests without further
// work. rowOf() wraps a rule's number, name and archive as the row the reader takes. Other tests
// feed the reader damaged or foreign archives, compare copies and switch a rule's direction.
ArchiveValue valueForClause(qint64 code) {
  switch (rulecodes::clauseKind(code)) {
    case rulecodes::kCondAccount:
    case rulecodes::kCondAccountFolder: return std::make_shared<AccountMiniModel>(QStringLiteral("ann@example.org"));
    case rulecodes::kCondGroup: {
      auto g = std::make_shared<GroupModel>();
      g->setIdx(QStringLiteral("G-1"));
      g->setName(QStringLiteral("Friends"));
      return g;
    }
    default: return qint64(5);
  }
}

// Several codes can share a kind, so the sound case looks at the code too: 30 carries a sound
// object, and another code of that kind carries an empty value. Kinds without a case are stored
// empty as well.
ArchiveValue valueForAction(qint64 code) {
  switch (rulecodes::actionKind(code)) {
    case rulecodes::kActFolder: return std::make_shared<AccountMiniModel>(QStringLiteral("bob@example.org"));
    case rulecodes::kActSound:
      return code == 30 ? ArchiveValue(CustomSoundModel::initWithSystemSound(QStringLiteral("Glass"))) : ArchiveValue();
    case rulecodes::kActFlag: return qint64(3);
    case rulecodes::kActScript: return std::make_shared<AppleScriptModel>(QStringLiteral("/home/u/Scripts/file.scpt"));
    case rulecodes::kActExport: return QStringLiteral("/home/u/Exports");
    case rulecodes::kActService: return qint64(2);
    case rulecodes::kActPlugin: return std::make_shared<SLPluginCapsule>(QStringLiteral("org.example.plugin"));
    default: return {};
  }
}

// A rule holding one condition of every clause and one action of every action code, with a value
// of the class each stores, a key combination and a list position.
RulePtr everyKind() {
  RulePtr rule = RulesModel::initRule(false);
  rule->setIdx(7);
  rule->setName(QStringLiteral("Everything"));
  // Enabled, shown in the menu and conditionBool 0 are each the opposite of what a rule read from
  // a null infox has, so a field dropped on the way cannot pass as a default.
  rule->setEnabledx(true);
  rule->setMenuvisible(true);
  rule->setConditionBool(0);
  rule->setOrderx(4);
  rule->AssignShorcutRecord({{QStringLiteral("keyCode"), 0x4a}, {QStringLiteral("modifierFlags"), 0x04000000}});
  // A clause whose kind has no case in valueForClause is stored with the integer 5. A new kind
  // that keeps an object needs its own case there, or this rule would not cover that class.
  for (const rulecodes::Clause& clause : rulecodes::clauses()) {
    const ConditionPtr c = ConditionModel::initWithRule(rule, false);
    c->setClause(clause.code);
    c->setOption(clause.kind == rulecodes::kCondDays ? 50 : 1);
    // The code is part of the text, as in "text of 11" for clause 11, so conditions that change
    // places or texts in the archive show up.
    c->setOptionText(QStringLiteral("text of %1").arg(clause.code));
    c->setOptionFirstValue(valueForClause(clause.code));
    if (clause.kind == rulecodes::kCondAccountFolder) c->setOptionSecondValue(FolderMiniModel::initWithRowid(12, 3));
    rule->conditionControllerx()->AddCondition(c);
  }
  for (const rulecodes::Action& action : rulecodes::actions()) {
    const ActionPtr a = ActionModel::initWithRule(rule);
    a->setActionType(action.code);
    a->setActionOption(action.code == 300 ? 2 : 0);
    a->setOptionFirstValue(valueForAction(action.code));
    // The number follows the action code, so code 1 gives 41 and two folder actions with different
    // codes never share one.
    if (action.kind == rulecodes::kActFolder) a->setOptionSecondValue(FolderMiniModel::initWithRowid(40 + action.code, 4));
    rule->actionControllerx()->AddAction(a);
  }
  // A custom sound beside the system one.
  const ActionPtr custom = ActionModel::initWithRule(rule);
  custom->setActionType(30);
  custom->setOptionFirstValue(CustomSoundModel::initWithPath(QStringLiteral("/data/Sounds/ding.mp3")));
  // This must stay the last action added: the round trip test counts one action more than the
  // table has and finds the custom sound with actions.last().
  rule->actionControllerx()->AddAction(custom);
  return rule;
}

// The list position and key combination are not in the row, so a reader given this map can get
// them only from the archive. A rule without a name gives an empty string.
QVariantMap rowOf(const RulesModel& rule, const QByteArray& infox) {
  return {{QStringLiteral("idx"), rule.idx()}, {QStringLiteral("name"), rule.name().value_or(QString())}, {QStringLiteral("infox"), infox}};
}

TEST(RuleArchive, EveryClauseAndActionKindComesBackTheSameByteForByte) {
  const RulePtr rule = everyKind();
  Error error;
  const QByteArray first = rule->Info(&error);
  ASSERT_TRUE(error.ok()) << error.description.toStdString();
  // Encoding has to be repeatable before the comparison with the decoded rule's bytes can mean
  // anything.
  EXPECT_EQ(rule->Info(), first) << "a second encode differs from the first";

  const RulePtr read = RulesModel::initWithDictionary(rowOf(*rule, first), &error);
  ASSERT_TRUE(read) << error.description.toStdString();
  EXPECT_EQ(read->Info(), first) << "the decoded rule archives differently";
  EXPECT_TRUE(read->CompareRule(*rule));
  // CompareRule ignores the position, as the copy test below shows, so the 4 set in everyKind()
  // needs its own check.
  EXPECT_EQ(read->orderx(), std::optional<qint64>(4));
  EXPECT_EQ(read->shorcutRecord(), rule->shorcutRecord());
  // Both counts are asserted, not just expected, because at(8) and last() further down rely on the
  // lists being filled.
  ASSERT_EQ(read->conditionControllerx()->GetData().size(), qsizetype(rulecodes::clauses().size()));
  ASSERT_EQ(read->actionControllerx()->GetData().size(), qsizetype(rulecodes::actions().size()) + 1);
  // The link from a condition or action to its rule must lead to the newly read rule, not to the
  // one that was archived.
  for (const ConditionPtr& c : read->conditionControllerx()->GetData()) EXPECT_EQ(c->rule(), read);
  for (const ActionPtr& a : read->actionControllerx()->GetData()) EXPECT_EQ(a->rule(), read);
  // The values are the classes they were stored as.
  const QList<ActionPtr> actions = read->actionControllerx()->GetData();
  ASSERT_TRUE(actions.last()->sound());
  EXPECT_FALSE(actions.last()->sound()->systemSound());
  // The name is the path without folder and extension: /data/Sounds/ding.mp3 gives "ding".
  EXPECT_EQ(actions.last()->sound()->fileName(), QStringLiteral("ding"));
  // Index 8 is the ninth entry of rulecodes::clauses(), which has to be a group clause. Putting a
  // clause in front of it moves the index.
  EXPECT_TRUE(read->conditionControllerx()->GetData().at(8)->group());
}

TEST(RuleArchive, AnArchiveWithoutOrderAndANullInfoxReadAsANewRecord) {
  RulePtr rule = RulesModel::initRule(false);
  rule->setName(QStringLiteral("Plain"));
  const RulePtr read = RulesModel::initWithDictionary(rowOf(*rule, rule->Info()));
  ASSERT_TRUE(read);
  // A position that was never set must come back as no value, which is different from position 0.
  EXPECT_FALSE(read->orderx().has_value());

  const RulePtr empty = RulesModel::initWithDictionary({{QStringLiteral("idx"), 3}, {QStringLiteral("name"), QStringLiteral("N")},
                                                        {QStringLiteral("infox"), QVariant()}});
  ASSERT_TRUE(empty);
  // Number and name come from the row itself, so they survive a null infox; the checks below cover
  // the defaults that stand in for the archive.
  EXPECT_EQ(empty->idx(), 3);
  EXPECT_FALSE(empty->enabledx());
  EXPECT_EQ(empty->conditionBool(), 1);
  EXPECT_EQ(empty->inboundOutbound(), 0);
  EXPECT_FALSE(empty->menuvisible());
  EXPECT_TRUE(empty->conditionControllerx()->GetData().isEmpty());
}

// A value of a class that is an archivable record of the program, but not one a rule stores.
class Intruder final : public Archivable {
 public:
  // The archive records this name for the object, and it is the name that reading has to refuse.
  QString archiveClassName() const override { return QStringLiteral("LightMiniModel"); }
  void encodeWithCoder(ArchiveWriter& coder) const override { coder.encodeInt64("rowid", 1); }
};

TEST(RuleArchive, ARowNamingAClassOutsideTheListGivesNoRuleAndALogLine) {
  struct Case {
    const char* name;
    QByteArray infox;
  };
  RulePtr rule = everyKind();
  rule->actionControllerx()->GetData().first()->setOptionFirstValue(std::make_shared<Intruder>());
  const QByteArray foreign = rule->Info();
  // Encoding accepts the foreign object, which proves that the refusal below happens while
  // reading.
  ASSERT_FALSE(foreign.isEmpty());
  // The reading fails at three depths: at a value nested in an action, at the archive format
  // itself, and at a well-formed archive whose root is a string.
  const QList<Case> cases{
      {"a class outside the list", foreign},
      {"not an archive", QByteArray("plain text, not a keyed archive")},
      {"a root that is no dictionary", KeyedArchive::archive(ArchiveValue(QStringLiteral("a string")))},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh sink, so the count of one line below covers that case alone.
    auto sink = std::make_shared<MemoryLogSink>();
    ScopedLogSink scoped(sink);
    Error error;
    EXPECT_FALSE(RulesModel::initWithDictionary(rowOf(*rule, c.infox), &error)) << c.name;
    EXPECT_FALSE(error.ok()) << c.name;
    // Asserted because first() below needs a line to exist. Exactly one is wanted: a failure
    // reported at two levels would break this.
    ASSERT_EQ(sink->lines().size(), 1) << c.name;
    EXPECT_TRUE(sink->lines().first().contains(QStringLiteral("***ERROR***"))) << c.name;
  }
}

TEST(RuleArchive, ACopyComparesTheSameUntilAStoredFieldChanges) {
  const RulePtr rule = everyKind();
  const RulePtr copy = RulesModel::RuleFromRule(*rule);
  EXPECT_TRUE(copy->CompareRule(*rule));
  copy->setOrderx(9);
  EXPECT_TRUE(copy->CompareRule(*rule)) << "the position is not the editor's to save";
  copy->setEnabledx(false);
  EXPECT_FALSE(copy->CompareRule(*rule));
  RulePtr other = RulesModel::initRule(false);
  // Only the number is copied, so this rule has none of the conditions or actions of the other.
  // isEqualToRule must still hold, since it asks whether both are the same record, while
  // CompareRule asks about contents.
  other->setIdx(rule->idx());
  EXPECT_TRUE(other->isEqualToRule(*rule));
}

TEST(RuleArchive, ADirectionChangeTurnsTheAccountConditionAndBack) {
  // Without a registry the account is not found: the clause turns, the folder stays cleared.
  RulePtr rule = RulesModel::initRule(false);
  const ConditionPtr c = ConditionModel::initWithRule(rule, true);
  c->setOptionFirstValue(std::make_shared<AccountMiniModel>(QStringLiteral("gone@example.org")));
  c->setOptionSecondValue(FolderMiniModel::initWithRowid(5, 6));
  rule->conditionControllerx()->AddCondition(c);
  // The condition has to be in the controller before this call, because the rule reaches its
  // conditions through it. Direction 1 turns account clause 300 into 200, and direction 0 turns it
  // back.
  rule->ChangeInbound(1);
  EXPECT_EQ(c->clause(), 200);
  EXPECT_TRUE(c->optionSecondValue().isNull());
  rule->ChangeInbound(0);
  EXPECT_EQ(c->clause(), 300);
  EXPECT_EQ(rule->inboundOutbound(), 0);
}

}  // namespace
}  // namespace skylark
