// The rules in table Rule of a real Local.db file: the "Default" rule of an empty table, refused
// writes that change nothing, imports appended with new ids, and an order that survives a restart.
#include <gtest/gtest.h>

#include <atomic>

#include "RuleTestSupport.h"
#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"
#include "rules/engine/RuleStorage.h"

namespace skylark {
namespace {

using rulestest::LocalDb;

struct Storage {
  std::atomic<int> posted{0};
  std::shared_ptr<RuleStorage> rules;
  explicit Storage(const LocalDb& local) {
    RuleStorage::Hooks hooks;
    hooks.post = [this](const QString& name) {
      if (name == kRulesTableChanged) ++posted;
    };
    rules = RuleStorage::create(std::move(hooks));
    rules->LoadModels(local.db);
  }
};

RulePtr rule(const QString& name) {
  RulePtr r = RulesModel::initRule(false);
  r->setName(name);
  r->setIdx(-1);
  return r;
}

QStringList names(const QList<RulePtr>& rules) {
  QStringList out;
  for (const RulePtr& r : rules) out << r->name().value_or(QString());
  return out;
}

TEST(RuleStorage, AnEmptyTableGivesOneDisabledDefaultRuleWithIdxOne) {
  LocalDb local;
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(sink);
  Storage s(local);
  const QList<RulePtr> listed = s.rules->GetData();
  ASSERT_EQ(names(listed), QStringList{QStringLiteral("Default")});
  EXPECT_EQ(listed.first()->idx(), 1);
  EXPECT_FALSE(listed.first()->enabledx());
  EXPECT_EQ(listed.first()->conditionControllerx()->GetData().size(), 1);
  EXPECT_EQ(listed.first()->actionControllerx()->GetData().size(), 1);
  EXPECT_EQ(s.posted.load(), 1);
  EXPECT_EQ(local.rows(), 1);
  EXPECT_TRUE(sink->lines().join(u'\n').contains(QStringLiteral("Rules loaded: 1 (Default)")));
  // Not again at the next start.
  Storage again(local);
  EXPECT_EQ(local.rows(), 1);
  EXPECT_EQ(again.posted.load(), 0);
}

TEST(RuleStorage, AnUnreadableOnlyRowGetsTheDefaultBesideItAndStays) {
  LocalDb local;
  ASSERT_TRUE(local.db->Generic(QStringLiteral("insert into Rule (name, infox) values (?,?)"),
                                {QStringLiteral("Broken"), QByteArray("not an archive")}));
  Storage s(local);
  EXPECT_EQ(names(s.rules->GetData()), QStringList{QStringLiteral("Default")});
  EXPECT_EQ(local.rows(), 2);
}

TEST(RuleStorage, ARefusedInsertLeavesTheListAndTheTableAsTheyWere) {
  LocalDb local;
  Storage s(local);
  const qint64 rows = local.rows();
  const QList<RulePtr> before = s.rules->GetData();
  const int posted = s.posted.load();

  // An idx already listed.
  RulePtr twin = rule(QStringLiteral("Twin"));
  twin->setIdx(before.first()->idx());
  EXPECT_FALSE(s.rules->AddModel(twin));
  // The database refuses the row.
  ASSERT_TRUE(local.db->Generic(QStringLiteral("create trigger refuse before insert on Rule begin select raise(abort, 'refused'); end")));
  RulePtr refused = rule(QStringLiteral("Refused"));
  EXPECT_FALSE(s.rules->AddModel(refused));
  EXPECT_EQ(refused->idx(), -1) << "a failed insert leaves the idx as it was";
  EXPECT_EQ(s.rules->GetData(), before);
  EXPECT_EQ(local.rows(), rows);
  EXPECT_EQ(s.posted.load(), posted);
  // A refused update or delete changes nothing in memory either.
  ASSERT_TRUE(local.db->Generic(QStringLiteral("drop trigger refuse")));
  ASSERT_TRUE(local.db->Generic(QStringLiteral("create trigger refuse before delete on Rule begin select raise(abort, 'refused'); end")));
  EXPECT_FALSE(s.rules->RemoveModel(before.first()));
  EXPECT_EQ(s.rules->GetData(), before);
  EXPECT_EQ(s.posted.load(), posted);
}

TEST(RuleStorage, ImportAppendsDisabledWithNewIdsAndPostsNothing) {
  LocalDb local;
  Storage s(local);
  const int posted = s.posted.load();
  RulePtr a = rule(QStringLiteral("Imported A")), b = rule(QStringLiteral("Imported B"));
  a->setEnabledx(true);
  a->setIdx(1);  // the other edition's own idx, which is taken here
  EXPECT_EQ(s.rules->ImportRules({a, b}), 2);
  EXPECT_EQ(names(s.rules->GetData()), (QStringList{"Default", "Imported A", "Imported B"}));
  EXPECT_EQ(a->idx(), 2);
  EXPECT_EQ(b->idx(), 3);
  EXPECT_FALSE(a->enabledx());
  EXPECT_EQ(s.posted.load(), posted);
  EXPECT_EQ(local.rows(), 3);
}

TEST(RuleStorage, ASavedOrderSurvivesARestartAndASecondSaveWritesNothing) {
  LocalDb local;
  {
    Storage s(local);
    ASSERT_TRUE(s.rules->AddModel(rule(QStringLiteral("Second"))));
    ASSERT_TRUE(s.rules->AddModel(rule(QStringLiteral("Third"))));
    // The last of three dragged to the top: all three rows get their new position.
    RulePtr last = s.rules->GetData().last();
    s.rules->MoveModel(2, 0);
    s.rules->SaveOrder();
    EXPECT_EQ(last->orderx(), std::optional<qint64>(0));
    ASSERT_TRUE(local.db->Generic(QStringLiteral("create trigger refuse before update on Rule begin select raise(abort, 'refused'); end")));
    s.rules->SaveOrder();  // nothing moved: nothing written, so nothing refused
    EXPECT_EQ(s.rules->failures(), 0);
    ASSERT_TRUE(local.db->Generic(QStringLiteral("drop trigger refuse")));
  }
  local.open();
  Storage restarted(local);
  EXPECT_EQ(names(restarted.rules->GetData()), (QStringList{"Third", "Default", "Second"}));
}

TEST(RuleStorage, AnUpdateReplacesTheListedRecordAndDuplicateDropsTheKey) {
  LocalDb local;
  Storage s(local);
  const RulePtr listed = s.rules->GetData().first();
  RulePtr edited = RulesModel::RuleFromRule(*listed);
  edited->setName(QStringLiteral("Renamed"));
  edited->setMenuvisible(true);
  edited->AssignShorcutRecord({{QStringLiteral("keyCode"), 0x4a}, {QStringLiteral("modifierFlags"), 0x04000000}});
  const int posted = s.posted.load();
  ASSERT_TRUE(s.rules->UpdateModel(edited));
  EXPECT_EQ(s.rules->GetData().first(), edited);
  EXPECT_EQ(s.posted.load(), posted + 1);
  EXPECT_EQ(s.rules->menuRules(), QList<RulePtr>{edited});

  const RulePtr copy = s.rules->Duplicate(edited);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->idx(), edited->idx());
  EXPECT_TRUE(copy->shorcutRecord().isEmpty()) << "two rules would answer one key";
  EXPECT_FALSE(edited->shorcutRecord().isEmpty());
  local.open();
  Storage restarted(local);
  const RulePtr back = restarted.rules->GetModelForIdx(edited->idx());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name(), std::optional<QString>(QStringLiteral("Renamed")));
  EXPECT_TRUE(back->CompareRule(*edited));
}

TEST(RuleStorage, AMainThreadCallerGoesThroughTheWorker) {
  LocalDb local;
  Storage s(local);
  bool done = false;
  s.rules->perform([](RuleStorage& r) { (void)r.AddModel(rule(QStringLiteral("From the worker"))); }, [&done] { done = true; });
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&done] { return done; }, std::chrono::seconds(10)));
  EXPECT_EQ(s.rules->GetData().size(), 2);
}

}  // namespace
}  // namespace skylark
