// The list snapshot against a plain vector kept beside it: loads, folding, look-ups, and long runs
// of merges and removals that share the loaded rows (and are laid out whole again past a limit).
#include <gtest/gtest.h>

#include <random>

#include "model/LightModel.h"
#include "store/StandaloneStoreAccount.h"
#include "ui/list/ListSnapshot.h"

namespace skylark {
namespace {

struct Rows {
  std::shared_ptr<StandaloneStoreAccount> account = StandaloneStoreAccount::create({});
  QList<LightModelPtr> records;
  // A record with row id, date (seconds) and thread.
  ListRow make(qint64 rowid, qint64 seconds, qint64 thread = 0, qint32 accountRowid = 1, bool local = false) {
    LightModelPtr r = LightModel::initWithAccount(account);
    r->setRowid(rowid);
    r->setSenderDateMSecs(seconds * 1000);
    r->setThreadid(thread);
    r->setIsLocal(local);
    records << r;
    return ListRow::of(*r, accountRowid);
  }
};

ListSnapshot::Ptr load(Rows& rows, std::vector<ListRow> list, bool reverse, bool fold) {
  std::sort(list.begin(), list.end(), ListOrder{reverse});
  return ListSnapshot::build(std::move(list), {rows.records}, reverse, fold);
}

TEST(ListSnapshotTest, LoadSortsOnceWithStableTiesAndFoldsEachConversationToItsFirstRow) {
  struct Case {
    bool reverse, fold;
    const char* expected;
  };
  // Row ids: 1 (t=10, thread 7), 2 (t=10), 3 (t=30, thread 7), 4 (t=20, thread 7), 5 (t=10, thread 0), 6 (t=10, thread 0)
  for (const Case& c : {Case{false, false, "(3 4 1 2 5 6)"}, Case{false, true, "(3 2 5 6)"},
                        Case{true, false, "(6 5 2 1 4 3)"}, Case{true, true, "(6 5 2 1)"}}) {
    Rows rows;
    std::vector<ListRow> list = {rows.make(5, 10), rows.make(1, 10, 7), rows.make(3, 30, 7),
                                 rows.make(6, 10), rows.make(2, 10),    rows.make(4, 20, 7)};
    const auto s = load(rows, list, c.reverse, c.fold);
    EXPECT_EQ(s->describe(), QString::fromLatin1(c.expected)) << c.reverse << c.fold;
    // Thread id 0 never folds and is never found.
    EXPECT_EQ(s->rowForThread(0, 1), ListSnapshot::kNotFound);
    EXPECT_EQ(s->rowForThread(7, 2), ListSnapshot::kNotFound);  // another account's thread 7
    EXPECT_EQ(s->row(s->rowForThread(7, 1)).threadid, 7);
  }
}

TEST(ListSnapshotTest, LookUpsTellAccountsAndLocalCopiesApart) {
  Rows rows;
  const auto s = load(rows, {rows.make(1, 10, 0, 1), rows.make(1, 20, 0, 2), rows.make(1, 30, 0, 1, true)}, false, false);
  EXPECT_EQ(s->rowFor(ListKey{1, 1, true}), 0u);
  EXPECT_EQ(s->rowFor(ListKey{1, 2, false}), 1u);
  EXPECT_EQ(s->rowFor(ListKey{1, 1, false}), 2u);
  EXPECT_EQ(s->rowFor(ListKey{2, 1, false}), ListSnapshot::kNotFound);
}

// Random merges and removals checked row by row against a vector edited the plain way.
TEST(ListSnapshotTest, EditsAgreeWithAPlainVectorThroughCompaction) {
  for (const bool reverse : {false, true}) {
    Rows rows;
    std::mt19937 rng(reverse ? 7 : 11);
    std::vector<ListRow> model;
    qint64 nextRowid = 1;
    for (int i = 0; i < 3000; ++i) model.push_back(rows.make(nextRowid++, qint64(rng() % 500), qint64(rng() % 50 + 1)));
    std::sort(model.begin(), model.end(), ListOrder{reverse});
    auto s = ListSnapshot::build(model, {rows.records}, reverse, false);
    int compactions = 0;
    for (int round = 0; round < 60; ++round) {
      std::vector<std::size_t> removed;
      const int removals = int(rng() % 40);
      for (int k = 0; k < removals && !model.empty(); ++k) removed.push_back(rng() % model.size());
      std::vector<ListRow> inserted;
      const int insertions = int(rng() % 120);
      QList<LightModelPtr> keep;
      for (int k = 0; k < insertions; ++k) {
        inserted.push_back(rows.make(nextRowid++, qint64(rng() % 500), qint64(rng() % 50 + 1)));
        keep << rows.records.last();
      }
      const std::size_t before = s->changes();
      s = s->edited(removed, inserted, keep);
      if (s->changes() < before) ++compactions;
      std::sort(removed.begin(), removed.end());
      removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) model.erase(model.begin() + std::ptrdiff_t(*it));
      for (const ListRow& r : inserted) model.insert(std::upper_bound(model.begin(), model.end(), r, ListOrder{reverse}), r);
      ASSERT_EQ(s->count(), model.size()) << round;
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(s->row(i).rowid, model[i].rowid) << "round " << round << " row " << i;
        ASSERT_EQ(s->rowFor(ListKey::of(model[i])), i) << "round " << round;
      }
      for (qint64 t = 1; t <= 50; ++t) {
        const auto first = std::find_if(model.begin(), model.end(), [t](const ListRow& r) { return r.threadid == t; });
        const std::size_t expected = first == model.end() ? ListSnapshot::kNotFound : std::size_t(first - model.begin());
        ASSERT_EQ(s->rowForThread(t, 1), expected) << "round " << round << " thread " << t;
      }
    }
    EXPECT_GT(compactions, 0);  // the run went past the limit at least once
  }
}

TEST(ListSnapshotTest, EditKeepsAMessageOnceAndIgnoresRowsBeyondTheEnd) {
  Rows rows;
  const auto s = load(rows, {rows.make(1, 10), rows.make(2, 20)}, false, false);
  const ListRow again = s->row(0);
  const auto t = s->edited({7}, {again, rows.make(3, 15), rows.make(3, 15)}, {});
  EXPECT_EQ(t->describe(), QStringLiteral("(2 3 1)"));
  EXPECT_EQ(s->describe(), QStringLiteral("(2 1)"));  // the old snapshot is untouched
}

}  // namespace
}  // namespace skylark
