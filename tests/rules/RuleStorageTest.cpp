// The rules in table Rule of a real Local.db file: the "Default" rule of an empty table, refused
// writes that change nothing, imports appended with new ids, an order that survives a restart, and
// a read that fails (by the database, or a decoding that throws) writing nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "RuleTestSupport.h"
#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"
#include "rules/engine/RuleStorage.h"

namespace skylark {
namespace {

using rulestest::LocalDb;

// Drives RuleStorage against a database file on disk and checks three things after a step: the
// list in memory, the rows in the table, and the number of change notices posted. Building a
// Storage loads the rules at once, so a test plays a restart by building another one, sometimes
// after reopening the database. Refusals and read failures are provoked in SQL, with triggers that
// abort and a view that cannot be read, or by a decoder that throws. The state shared between two
// loads is the file itself, apart from the row decoder, which is set on the class.
struct Storage {
  std::atomic<int> posted{0};
  std::shared_ptr<RuleStorage> rules;
  explicit Storage(const LocalDb& local) {
    RuleStorage::Hooks hooks;
    // The hook captures this, so a Storage has to stay where it was built; the atomic member
    // already rules out copying and moving it. Notices with other names are not counted.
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
  // -1 marks a rule that has no row yet. A successful insert replaces it with the new id, and a
  // refused one leaves it.
  r->setIdx(-1);
  return r;
}

QStringList names(const QList<RulePtr>& rules) {
  QStringList out;
  // A rule's name is optional, so an unnamed rule shows up as an empty string instead of being
  // dropped from the comparison.
  for (const RulePtr& r : rules) out << r->name().value_or(QString());
  return out;
}

TEST(RuleStorage, AnEmptyTableGivesOneDisabledDefaultRuleWithIdxOne) {
  LocalDb local;
  auto sink = std::make_shared<MemoryLogSink>();
  // The sink has to be in place before the Storage is built, because the load that writes the line
  // runs inside its constructor.
  ScopedLogSink scoped(sink);
  Storage s(local);
  const QList<RulePtr> listed = s.rules->GetData();
  ASSERT_EQ(names(listed), QStringList{QStringLiteral("Default")});
  EXPECT_EQ(listed.first()->idx(), 1);
  EXPECT_FALSE(listed.first()->enabledx());
  EXPECT_EQ(listed.first()->conditionControllerx()->GetData().size(), 1);
  EXPECT_EQ(listed.first()->actionControllerx()->GetData().size(), 1);
  // Inserting the Default is a change to the table, hence one notice from the load itself.
  EXPECT_EQ(s.posted.load(), 1);
  EXPECT_EQ(local.rows(), 1);
  EXPECT_TRUE(sink->lines().join(u'\n').contains(QStringLiteral("Rules loaded: 1 (Default)")));
  // Not again at the next start.
  Storage again(local);
  EXPECT_EQ(local.rows(), 1);
  // This load found a rule to list, so it inserted nothing and had nothing to announce.
  EXPECT_EQ(again.posted.load(), 0);
}

TEST(RuleStorage, AnUnreadableOnlyRowGetsTheDefaultBesideItAndStays) {
  LocalDb local;
  // The bytes cannot be decoded into a rule, so the row exists in the table but not in the list.
  // What calls for the Default is a list that ends up empty after a complete read, not a table
  // without rows.
  ASSERT_TRUE(local.db->Generic(QStringLiteral("insert into Rule (name, infox) values (?,?)"),
                                {QStringLiteral("Broken"), QByteArray("not an archive")}));
  Storage s(local);
  EXPECT_EQ(names(s.rules->GetData()), QStringList{QStringLiteral("Default")});
  // The broken row is neither deleted nor overwritten: one row from the insert above plus one for
  // the Default.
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
  // The Default holds idx 1, so the twin asks for 1 as well and is turned away.
  twin->setIdx(before.first()->idx());
  EXPECT_FALSE(s.rules->AddModel(twin));
  // The database refuses the row.
  ASSERT_TRUE(local.db->Generic(QStringLiteral("create trigger refuse before insert on Rule begin select raise(abort, 'refused'); end")));
  RulePtr refused = rule(QStringLiteral("Refused"));
  EXPECT_FALSE(s.rules->AddModel(refused));
  EXPECT_EQ(refused->idx(), -1) << "a failed insert leaves the idx as it was";
  // The lists hold shared pointers, so equality here means the same objects in the same order, not
  // just equal contents.
  EXPECT_EQ(s.rules->GetData(), before);
  EXPECT_EQ(local.rows(), rows);
  EXPECT_EQ(s.posted.load(), posted);
  // A refused update or delete changes nothing in memory either.
  ASSERT_TRUE(local.db->Generic(QStringLiteral("drop trigger refuse")));
  // The trigger reuses the name of the first one, which is why that one is dropped before this is
  // created.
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
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(names(s.rules->GetData()), (QStringList{"Default", "Imported A", "Imported B"}));
  // Idx 1 belongs to the Default, so the two imports get 2 and 3 in the order they were passed,
  // whatever idx they came with.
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
    // Default, Second, Third becomes Third, Default, Second. The pointer to Third was taken before
    // the move, since last() would answer Second afterwards.
    s.rules->MoveModel(2, 0);
    s.rules->SaveOrder();
    EXPECT_EQ(last->orderx(), std::optional<qint64>(0));
    // With this trigger any update of a row fails, so a failure count still at 0 after the second
    // save shows that no update was attempted.
    ASSERT_TRUE(local.db->Generic(QStringLiteral("create trigger refuse before update on Rule begin select raise(abort, 'refused'); end")));
    s.rules->SaveOrder();  // nothing moved: nothing written, so nothing refused
    EXPECT_EQ(s.rules->failures(), 0);
    // The trigger is stored in the database file and would still be there after the reopening
    // below.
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
  // The edit is made on a copy, so the listed rule keeps its old values until UpdateModel has
  // accepted the new ones.
  RulePtr edited = RulesModel::RuleFromRule(*listed);
  edited->setName(QStringLiteral("Renamed"));
  edited->setMenuvisible(true);
  edited->AssignShorcutRecord({{QStringLiteral("keyCode"), 0x4a}, {QStringLiteral("modifierFlags"), 0x04000000}});
  const int posted = s.posted.load();
  ASSERT_TRUE(s.rules->UpdateModel(edited));
  // The edited object itself takes the place in the list; a pointer fetched earlier, such as
  // listed, still points to the old record.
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
  // The reloaded rule is a different object, so its content is compared instead of its pointer.
  EXPECT_TRUE(back->CompareRule(*edited));
}

TEST(RuleStorage, AMainThreadCallerGoesThroughTheWorker) {
  LocalDb local;
  Storage s(local);
  bool done = false;
  s.rules->perform([](RuleStorage& r) { (void)r.AddModel(rule(QStringLiteral("From the worker"))); }, [&done] { done = true; });
  // The test thread keeps the main queue running while it waits, for at most ten seconds, so that
  // the completion can arrive.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&done] { return done; }, std::chrono::seconds(10)));
  EXPECT_EQ(s.rules->GetData().size(), 2);
}

// A read of the table that fails part way: Rule becomes a view over the real rows whose every row
// fails, with the inserts still reaching the rows beneath.
void breakReads(LocalDb& local) {
  // The table is renamed first to free the name Rule for the view. json() raises its error when a
  // row is read, so the view can be created and fails only later. The trigger keeps inserts
  // working, so a Default added by mistake would show up as a second row.
  for (const char* sql : {"alter table Rule rename to RuleRows",
                          "create view Rule as select idx, name, infox, json('not json') as broken from RuleRows",
                          "create trigger RuleInsert instead of insert on Rule begin "
                          "insert into RuleRows (name, infox) values (new.name, new.infox); end"})
    ASSERT_TRUE(local.db->Generic(QString::fromLatin1(sql))) << sql;
}

void mendReads(LocalDb& local) {
  // The view has to go before the table can take back the name Rule.
  for (const char* sql : {"drop trigger RuleInsert", "drop view Rule", "alter table RuleRows rename to Rule"})
    ASSERT_TRUE(local.db->Generic(QString::fromLatin1(sql))) << sql;
}

TEST(RuleStorage, AFailedReadAddsNoDefaultSaysWhyAndTheNextStartReadsAgain) {
  LocalDb local;
  {
    Storage first(local);
    RulePtr kept = rule(QStringLiteral("Kept"));
    ASSERT_TRUE(first.rules->AddModel(kept));
    ASSERT_TRUE(first.rules->RemoveModel(first.rules->GetData().first()));  // the Default goes: one rule, "Kept"
  }
  ASSERT_EQ(local.rows(), 1);
  breakReads(local);
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(sink);
  Storage broken(local);
  // An empty list alone does not call for a Default: here the load error tells a failed read from
  // an empty table.
  EXPECT_TRUE(broken.rules->GetData().isEmpty());
  EXPECT_FALSE(broken.rules->loadError().ok());
  EXPECT_EQ(broken.posted.load(), 0) << "nothing was added";
  EXPECT_TRUE(sink->lines().join(u'\n').contains(QStringLiteral("Cannot read the rules"))) << sink->lines().join(u'\n').toStdString();
  // The rows are read from the renamed table, since reading through the view would fail.
  const DbRows rows = local.db->Select(QStringLiteral("select name from RuleRows"));
  ASSERT_EQ(rows.size(), 1) << "no second rule was written over a table that could not be read";
  EXPECT_EQ(rows.first().value(QStringLiteral("name")).toString(), QStringLiteral("Kept"));

  mendReads(local);
  Storage again(local);
  EXPECT_EQ(names(again.rules->GetData()), QStringList{QStringLiteral("Kept")});
  EXPECT_TRUE(again.rules->loadError().ok());
  EXPECT_EQ(local.rows(), 1);
}

TEST(RuleStorage, ADecodeThatThrowsEndsTheLoadAsAFailedRead) {
  LocalDb local;
  {
    Storage first(local);
    // With the Default from the first load this makes 71 rows.
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(first.rules->AddModel(rule(QStringLiteral("Rule %1").arg(i))));
  }
  const qint64 before = local.rows();
  // Rows of every slice throw, so the pool's helpers throw as well as the caller.
  std::atomic<int> decoded{0};
  // Rows are decoded on several threads at once, so the counter is atomic. Over 71 rows, calls 20,
  // 40 and 60 would throw.
  RuleStorage::setRowDecoderForTesting([&decoded](const QVariantMap& row) -> RulePtr {
    if (++decoded % 20 == 0) throw std::runtime_error("decoder gave up");
    return RulesModel::initWithDictionary(row);
  });
  Storage s(local);
  // The decoder is set for the class, not for one storage, and refers to a local counter; it is
  // taken out before the next load, which has to read all rows normally.
  RuleStorage::setRowDecoderForTesting(nullptr);
  EXPECT_TRUE(s.rules->loadError().description.contains(QStringLiteral("decoder gave up"))) << s.rules->loadError().description.toStdString();
  EXPECT_EQ(local.rows(), before) << "no Default beside rules that could not be read";
  Storage again(local);
  EXPECT_EQ(again.rules->GetData().size(), before);
}

}  // namespace
}  // namespace skylark
