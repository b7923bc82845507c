// Array and dictionary helpers.
#include <gtest/gtest.h>

#include <QHash>
#include <map>

#include "core/QuillArray.h"
#include "core/QuillDictionary.h"

namespace skylark::quill {
namespace {

// The first list sets both order and repeats: {3, 1, 2} with {2, 3} gives {3, 2}, not {2, 3}. The
// second list only decides membership.
TEST(QuillArrayTest, IntersectKeepsOrderAndDuplicates) {
  EXPECT_EQ(Intersect(QList<QString>{"a", "a", "b"}, QList<QString>{"a"}), QList<QString>({"a", "a"}));
  EXPECT_EQ(Intersect(QList<int>{3, 1, 2}, QList<int>{2, 3}), QList<int>({3, 2}));
  EXPECT_TRUE(Intersect(QList<int>{1}, QList<int>{}).isEmpty());
  EXPECT_EQ(reversedArray(QList<int>{1, 2, 3}), QList<int>({3, 2, 1}));
}

// Only neighbours with equal values share a group. Threads 1, 1, 2, 1 give sizes 2, 1, 1, because
// the last 1 starts a new run instead of joining the first. Items without the key never join each
// other, so two of them make two groups.
TEST(QuillArrayTest, GroupByKeyPathMakesRuns) {
  auto item = [](const QVariant& thread) {
    QVariantMap m{{"subject", "s"}};
    // An invalid value leaves the key out altogether, which is how the none cases build items with
    // no thread.
    if (thread.isValid()) m.insert("threadid", thread);
    return QVariant(m);
  };
  const QVariant none;
  const struct { QVariantList threads; QList<int> sizes; } cases[] = {
      {{1, 1, 2, 1}, {2, 1, 1}},
      {{none, 5, 5}, {1, 2}},
      {{none, none}, {1, 1}},
      {{7}, {1}},
      {{}, {}},
      {{3, 3, 3}, {3}},
  };
  for (const auto& c : cases) {
    QVariantList items;
    for (const QVariant& t : c.threads) items << item(t);
    const auto groups = groupByKeyPath(items, QStringLiteral("threadid"));
    QList<int> sizes;
    for (const auto& g : groups) sizes << int(g.size());
    EXPECT_EQ(sizes, c.sizes) << c.threads.size();
  }
}

// The last batch takes the remainder, so 25 items by 10 give 10, 10, 5, while 20 by 10 leave no
// empty batch at the end. A size of zero or less puts everything in one batch.
TEST(QuillArrayTest, SplitWithRangeAlwaysReturns) {
  QList<int> list25, list20;
  for (int i = 0; i < 25; ++i) list25 << i;
  for (int i = 0; i < 20; ++i) list20 << i;
  // QList<int>(25, 1) needs the round brackets: it means 25 ones, where braces would make the two
  // values 25 and 1.
  const struct { const QList<int>* list; qint64 size; QList<int> batches; } cases[] = {
      {&list25, 10, {10, 10, 5}}, {&list20, 10, {10, 10}}, {&list25, 1, QList<int>(25, 1)},
      {&list25, 25, {25}},        {&list25, 100, {25}},     {&list25, 0, {25}},
      {&list25, -3, {25}},
  };
  for (const auto& c : cases) {
    const auto batches = SplitWithRange(*c.list, c.size);
    QList<int> sizes;
    QList<int> joined;
    for (const auto& b : batches) {
      sizes << int(b.size());
      joined << b;
    }
    EXPECT_EQ(sizes, c.batches) << "size " << c.size;
    EXPECT_EQ(joined, *c.list) << "nothing lost or reordered, size " << c.size;
  }
  // An empty list gives no batches at all, not one empty batch, even for size 0.
  EXPECT_TRUE(SplitWithRange(QList<int>{}, 10).isEmpty());
  EXPECT_TRUE(SplitWithRange(QList<int>{}, 0).isEmpty());
}

TEST(QuillArrayTest, MoveObjectFromIndex) {
  // The target counts positions before the removal: 0 to 3 puts a in front of d, giving bcad, and
  // 4 is needed to reach the end. A target past the end, such as 99, also means the end, while a
  // source past the end changes nothing.
  const struct { quint64 from, to; const char* result; } cases[] = {
      {0, 3, "bcad"}, {0, 4, "bcda"}, {3, 0, "dabc"}, {1, 1, "abcd"}, {4, 0, "abcd"},
      {9, 1, "abcd"}, {2, 99, "abdc"}, {1, 0, "bacd"},
  };
  for (const auto& c : cases) {
    QList<QChar> list{'a', 'b', 'c', 'd'};
    moveObjectFromIndex(list, c.from, c.to);
    EXPECT_EQ(QString(list.constData(), list.size()), c.result) << c.from << "->" << c.to;
  }
}

TEST(QuillArrayTest, AddSafeObjectReverseAndCount) {
  QList<QString> list;
  EXPECT_FALSE(addSafeObject(list, QString()));
  EXPECT_TRUE(addSafeObject(list, QStringLiteral("")));  // empty is present, null is not
  // A count of one proves that the refused null string was not added.
  EXPECT_EQ(countNumber(list), 1u);
  const struct { QList<int> in, out; } cases[] = {{{}, {}}, {{1}, {1}}, {{1, 2}, {2, 1}}, {{1, 2, 3}, {3, 2, 1}}};
  // Each case is copied because reverse works in place and the table is const.
  for (auto c : cases) {
    reverse(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(QuillArrayTest, MapFilterReduce) {
  const QList<int> list{1, 2, 3, 4};
  EXPECT_EQ(mapUsing(list, [](int v) { return v * 10; }), QList<int>({10, 20, 30, 40}));
  EXPECT_EQ(filterUsing(list, [](int v) { return v % 2 == 0; }), QList<int>({2, 4}));
  EXPECT_EQ(reduceUsing(list, [](int a, int b) { return a + b; }), 10);
  // The callback returns -1, so a needless call would show up in place of the 7.
  EXPECT_EQ(reduceUsing(QList<int>{7}, [](int, int) { return -1; }), 7) << "no call for one element";
  // With no start value to fall back on, an empty list gives no result instead of a zero.
  EXPECT_EQ(reduceUsing(QList<int>{}, [](int a, int) { return a; }), std::nullopt);
}

// setSafeObject only fills a free key, while setForceObject also replaces. Both return whether
// they stored, and a null value is refused even by the forcing one, so it cannot erase what is
// there.
TEST(QuillDictionaryTest, GuardedSettersOnEveryMapKind) {
  QVariantMap map{{"k", "old"}};
  EXPECT_FALSE(setSafeObject(map, QVariant("new"), QStringLiteral("k")));
  EXPECT_EQ(map.value("k"), "old");
  EXPECT_FALSE(setForceObject(map, QVariant(), QStringLiteral("k")));
  EXPECT_EQ(map.value("k"), "old");
  EXPECT_FALSE(setSafeObject(map, QVariant("v"), QString()));
  EXPECT_TRUE(setForceObject(map, QVariant("new"), QStringLiteral("k")));
  EXPECT_EQ(map.value("k"), "new");
  EXPECT_TRUE(setSafeObject(map, QVariant("v"), QStringLiteral("free")));
  // The two entries are k and free, so the refused null key left nothing behind.
  EXPECT_EQ(map.size(), 2);

  std::map<qint64, std::shared_ptr<int>> table;
  // For this map a null pointer is the absent value. The refusal must leave key 1 free, or the
  // next call would fail.
  EXPECT_FALSE(setSafeObject(table, std::shared_ptr<int>(), qint64(1)));
  EXPECT_TRUE(setSafeObject(table, std::make_shared<int>(1), qint64(1)));
  EXPECT_TRUE(setForceObject(table, std::make_shared<int>(2), qint64(1)));
  EXPECT_EQ(*table.at(1), 2);

  QHash<int, QString> hash;
  // Forcing also works on a key that is not there yet.
  EXPECT_TRUE(setForceObject(hash, QStringLiteral("x"), 3));
  EXPECT_FALSE(setSafeObject(hash, QStringLiteral("y"), 3));
  EXPECT_EQ(hash.value(3), "x");
}

// A stored placeholder and a missing key both come back as an invalid QVariant, so callers need
// one check for the two. Ordinary values pass through unchanged.
TEST(QuillDictionaryTest, ObjectForKeySecureTreatsThePlaceholderAsAbsent) {
  const QVariantMap map{{"null", nullPlaceholder()}, {"v", 5}};
  EXPECT_FALSE(objectForKeySecure(map, QStringLiteral("null")).isValid());
  EXPECT_FALSE(objectForKeySecure(map, QStringLiteral("missing")).isValid());
  EXPECT_EQ(objectForKeySecure(map, QStringLiteral("v")), 5);
}

}  // namespace
}  // namespace skylark::quill
