// The completion index answers what the store's rule answers (the same first 100, groups after),
// for one-letter, two-letter and longer texts, and follows the store when it changes.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "composer/AddressIndex.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {
namespace {

// Builds a snapshot of `count` made-up people and three groups. The names mix plain ASCII with
// accented letters, an apostrophe, a hyphen, a space and a Roman numeral sign, so matching is
// tried beyond plain letters.
AddressSnapshotPtr fixture(int count) {
  const QStringList first = {"John", "Joanna", "Anne", "Zoë", "Élodie", "Jo", "Marie-Claire", "O'Brien", "Ⅻ", "Lars"};
  const QStringList last = {"Smith", "Johnson", "Müller", "Dupont", "Ng", "Joyce", "van Dijk", "Øster", "Li", "Xu"};
  // The fixed seed gives the same records on every run, so a text that fails once fails again.
  QRandomGenerator rng(7);
  QList<AddressPtr> records;
  for (int i = 0; i < count; ++i) {
    const QString f = first[int(rng.bounded(first.size()))], l = last[int(rng.bounded(last.size()))];
    AddressPtr a = AddressModel::initWithMailName(QStringLiteral("%1.%2%3@d%4.example").arg(f.left(3), l.left(2)).arg(i).arg(i % 13), f + u' ' + l,
                                                  i % 7 == 0 ? QStringLiteral("Joint Works") : QString(), i % 11 == 0 ? QStringLiteral("jojo") : QString());
    // Only 50 ranks exist, so among 5000 records many are equal, and the index has to order those
    // as the store does.
    a->setRank(rng.bounded(50));
    records << a;
  }
  QList<GroupPtr> groups;
  for (const QString& name : {QStringLiteral("Joggers"), QStringLiteral("Team"), QStringLiteral("Empty")}) {
    GroupPtr g = GroupModel::init();
    g->setIdx(name.toLower());
    g->setName(name);
    auto members = std::make_shared<QList<AddressPtr>>();
    // "Empty" holds an empty list, not a null one. The other groups take the first record, so
    // `count` must be at least 1.
    if (name != QStringLiteral("Empty")) *members << records.first();
    g->setAddresses(members);
    groups << g;
  }
  return AddressSnapshot::build(1, records, groups);
}

// Flattens an answer to text in its own order, people before groups. A null record becomes an
// empty entry, so a hole shows up as a difference.
QStringList contentOf(const AddressCompletion& c) {
  QStringList out;
  for (const AddressPtr& a : c.addresses) out << (a ? a->mail().value_or(QString()) + u'|' + a->firstName().value_or(QString()) + u' ' + a->lastName().value_or(QString()) : QString());
  for (const GroupPtr& g : c.groups) out << (g ? QStringLiteral("group:") + g->name().value_or(QString()) : QString());
  return out;
}

TEST(AddressIndex, AnswersTheStoresRuleForEveryKindOfText) {
  const AddressSnapshotPtr snapshot = fixture(5000);
  const auto index = AddressIndex::build(snapshot);
  const QStringList texts = {"j", "J", "jo", "o", "@", ".", "5", "jo", "joh", "john s", "Jog", "smi", "müll", "zo", "zoë", "él", "van d",
                             "d3.example", "@d12", "joint", "jojo", "xu", "ⅻ", "o'b", "nothing-matches", " jo ", "t", "te", ""};
  for (const QString& t : texts) {
    // The store's rule, run over the same snapshot, supplies the expected answer, so a change of
    // the rule moves both sides together.
    const AddressCompletion expected = AddressText::complete(*snapshot, t);
    const AddressCompletion got = index->complete(t);
    EXPECT_EQ(got.addresses.size(), expected.addresses.size()) << t.toStdString();
    // The store makes each record when it is asked for one: the answers are compared by what they hold.
    EXPECT_EQ(contentOf(got), contentOf(expected)) << t.toStdString();
  }
  EXPECT_EQ(index->complete(QStringLiteral("j")).addresses.size(), AddressText::kCompletionLimit) << "at most 100";
  EXPECT_TRUE(AddressIndex::build(AddressSnapshot::empty())->complete(QStringLiteral("jo")).addresses.isEmpty());
}

TEST(AddressIndex, TheKeeperSwapsInTheIndexOfEachNewSnapshot) {
  QTemporaryDir dir;
  const auto store = AddressStore::open({dir.path() + QStringLiteral("/Addresses"), {}, nullptr, 0});
  store->flush();
  const auto keeper = AddressIndexKeeper::start(store);
  ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->current() != nullptr; }, 20000));
  // Nothing matches yet, so the later hit can only come from the import.
  EXPECT_TRUE(keeper->complete(QStringLiteral("quentin")).addresses.isEmpty());
  store->ImportAddresses({AddressModel::initWithMailName(QStringLiteral("quentin@example.org"), QStringLiteral("Quentin Blake"))},
                         QString(), 0, 0);
  store->flush();
  // Before the new index is in, the answer comes from the new snapshot: never a stale one.
  EXPECT_EQ(keeper->complete(QStringLiteral("quen")).addresses.size(), 1);
  // The old index is non-null too, so the wait compares generations to know that the new one is
  // in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->current() && keeper->current()->generation() == store->snapshot()->generation(); }, 20000));
  // "bla" occurs only in the last name, not in the address.
  const AddressCompletion found = keeper->complete(QStringLiteral("bla"));
  ASSERT_EQ(found.addresses.size(), 1);
  EXPECT_EQ(found.addresses.first()->mail(), QStringLiteral("quentin@example.org"));
}

}  // namespace
}  // namespace skylark
