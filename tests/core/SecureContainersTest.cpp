// The locked containers and the result pair.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Result.h"
#include "core/SecureArray.h"
#include "core/SecureDictionary.h"

namespace skylark {
namespace {

// Fixes the contracts of the lock-guarded array and dictionary and of Result. Reads past an end or
// for a missing key give nullopt, and absent objects or keys leave a container unchanged. The lock
// is re-entrant, so a block may call back into the container that runs it and a caller may hold
// the lock over several calls. The threaded tests join their threads before they look at the final
// contents.
TEST(SecureArrayTest, ReadsPastEitherEndGiveNothing) {
  SecureArray<QString> empty;
  SecureArray<QString> three(QList<QString>{"a", "b", "c"});
  // Indexes are signed, so a negative one has to be refused as such. With three elements, 0 and 2
  // are the last valid indexes at either end and 3 is the first one past it.
  const struct { const SecureArray<QString>* arr; qint64 index; std::optional<QString> expected; } cases[] = {
      {&empty, 0, std::nullopt}, {&empty, -1, std::nullopt}, {&three, -1, std::nullopt},
      {&three, 3, std::nullopt}, {&three, 0, "a"},           {&three, 2, "c"},
      {&three, std::numeric_limits<qint64>::min(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.arr->objectAtIndex(c.index), c.expected) << c.index;
  EXPECT_EQ(empty.lastObject(), std::nullopt);
  EXPECT_EQ(three.lastObject(), "c");
}

TEST(SecureArrayTest, AbsentObjectsAreRefused) {
  SecureArray<std::shared_ptr<int>> arr;
  EXPECT_FALSE(arr.addObject(nullptr));
  EXPECT_EQ(arr.count(), 0u);
  auto one = std::make_shared<int>(1);
  EXPECT_TRUE(arr.addObject(one));
  arr.insertObject(nullptr, 0);
  arr.replaceObjectAtIndex(0, nullptr);
  arr.insertObject(one, 5);  // past the end: no change
  EXPECT_EQ(arr.count(), 1u);
  EXPECT_FALSE(arr.removeObject(nullptr));
  EXPECT_FALSE(arr.containsObject(nullptr));
  // "Not found" is 2^63 - 1, not -1 as with QList::indexOf, so callers must compare with that
  // value and not test for a negative.
  EXPECT_EQ(arr.indexOfObject(nullptr), 9223372036854775807ULL);
  // Shared pointers compare by address: a second pointer to another int of value 1 is a different
  // object, so the held one stays.
  EXPECT_TRUE(arr.removeObject(std::make_shared<int>(1))) << "true also when nothing was removed";
  EXPECT_EQ(arr.count(), 1u);
}

TEST(SecureArrayTest, IndexRemovalAndSorting) {
  auto arr = SecureArray<int>::arrayWithArray({3, 1, 2, 1});
  // The value 1 sits at indexes 1 and 3; the first match is returned.
  EXPECT_EQ(arr->indexOfObject(1), 1u);
  EXPECT_EQ(arr->indexOfObject(9), SecureArray<int>::NotFound);
  const QList<int> sorted = arr->sortedArrayUsingComparator([](int a, int b) { return a < b; });
  EXPECT_EQ(sorted, QList<int>({1, 1, 2, 3}));
  EXPECT_EQ(arr->array(), QList<int>({3, 1, 2, 1})) << "the wrapper keeps its own order";
  // Removes every equal element, not just the first: {3, 1, 2, 1} becomes {3, 2}.
  EXPECT_TRUE(arr->removeObject(1));
  EXPECT_EQ(arr->array(), QList<int>({3, 2}));
  arr->removeObjectAtIndex(7);
  // A target equal to the count is accepted and means the end, so {3, 2} becomes {2, 3}. The
  // removal at index 7 just before changed nothing.
  arr->moveObjectFromIndex(0, 2);
  EXPECT_EQ(arr->array(), QList<int>({2, 3}));
  EXPECT_EQ(arr->filteredArrayUsingPredicate([](int v) { return v > 2; }), QList<int>({3}));
}

TEST(SecureArrayTest, BlocksMayCallTheSameWrapperAgain) {
  SecureArray<int> arr(QList<int>{1, 2, 3});
  int sum = 0;
  arr.enumerateObjectsUsingBlock([&](const int& v, quint64, bool& stop) {
    sum += v + int(arr.count());  // re-entrant lock: no deadlock
    stop = v == 2;
  });
  // Each visit adds the value and the count of 3. The stop flag takes effect after the visit that
  // sets it, so 2 is still added and 3 is never reached: (1 + 3) + (2 + 3) = 9.
  EXPECT_EQ(sum, 1 + 3 + 2 + 3);
  // The block works on the inner list itself, so its append is already seen by lastObject() inside
  // the same block.
  arr.dataWithBlock([&](QList<int>& inner) {
    inner.append(4);
    EXPECT_EQ(arr.lastObject(), 4);
  });
  std::lock_guard grouped(arr);  // a caller may hold the lock across several steps
  arr.addObject(5);
  EXPECT_EQ(arr.count(), 5u);
}

TEST(SecureArrayTest, ConcurrentWritersAndReadersLoseNothing) {
  SecureArray<int> arr;
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&arr, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each thread writes a range of its own: thread 1 writes 2000 to 3999. Together the eight
        // threads write 0 to 15999, each number once.
        arr.addObject(t * kEach + i);
        (void)arr.objectAtIndex(qint64(arr.count()));  // always past the end
        (void)arr.lastObject();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(arr.count(), quint64(kThreads * kEach));
  QList<int> all = arr.array();
  // The order depends on how the threads interleave. Once sorted, a lost or doubled value shows as
  // an element that differs from its index.
  std::sort(all.begin(), all.end());
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(all[i], i);
}

TEST(SecureArrayTest, KeyedCodingRoundTrip) {
  SecureArray<QString> arr(QList<QString>{"x", "y", "z"});
  QVariantMap coder;
  arr.encodeWithCoder(coder);
  EXPECT_EQ(coder.keys(), QStringList{"SecureArray"});
  auto back = SecureArray<QString>::initWithCoder(coder);
  EXPECT_EQ(back->array(), QList<QString>({"x", "y", "z"}));
  // A coder without the expected key gives an empty array, not a null pointer.
  auto none = SecureArray<QString>::initWithCoder(QVariantMap{{"other", QVariantList{"a"}}});
  EXPECT_EQ(none->count(), 0u);
}

TEST(SecureDictionaryTest, SafeAndForcedSetters) {
  SecureDictionary<QString, QString> dict;
  dict.setObject("1", "a");
  // The value comes first and the key second. True does not mean stored: the key was taken, so "1"
  // stays.
  EXPECT_TRUE(dict.setSafeObject("2", "a"));
  EXPECT_EQ(dict.objectForKey("a"), "1") << "the old value stays";
  EXPECT_TRUE(dict.setForceObject("3", "a"));
  EXPECT_EQ(dict.objectForKey("a"), "3");
  // A null value and a null key are both dropped without a report, so the count stays at 1.
  dict.setObject(QString(), "b");
  dict.setObject("x", QString());
  EXPECT_EQ(dict.count(), 1u);
  // Merging follows the safe setter: "a" keeps "3" and only "c" is added.
  EXPECT_TRUE(dict.addSafedictionary({{"a", "kept?"}, {"c", "new"}}));
  EXPECT_EQ(dict.objectForKey("a"), "3");
  EXPECT_EQ(dict.objectForKey("c"), "new");
  EXPECT_EQ(dict.objectForKey("missing"), std::nullopt);
  EXPECT_EQ(dict.allKeys(), QList<QString>({"a", "c"}));
  dict.removeObjectForKey("a");
  EXPECT_EQ(dict.count(), 1u);
  dict.removeAllObjects();
  EXPECT_EQ(dict.count(), 0u);
}

TEST(SecureDictionaryTest, DescriptionMasksSecrets) {
  SecureDictionary<QString, QVariant> dict;
  dict.setObject("imap.example.org", "host");
  dict.setObject("hunter2", "sPswd");
  // The key oauth holds a nested map, so masking has to look at the keys inside it as well.
  dict.setObject(QVariantMap{{"refreshToken", "r-123"}}, "oauth");
  const QString text = dict.description();
  EXPECT_TRUE(text.contains("imap.example.org"));
  EXPECT_FALSE(text.contains("hunter2"));
  EXPECT_FALSE(text.contains("r-123"));
}

TEST(SecureDictionaryTest, ConcurrentUse) {
  SecureDictionary<qint64, qint64> dict;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&dict, t] {
      for (qint64 i = 0; i < 1000; ++i) {
        // The first thread to reach a key wins and the other five leave it alone, so the count
        // ends at 1000, not 6000.
        dict.setSafeObject(t, i);  // all threads race for the same keys
        dict.enumerateKeysAndObjectsUsingBlock([](const qint64&, const qint64&, bool& stop) { stop = true; });
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(dict.count(), 1000u);
}

TEST(ResultTest, FreshAndFailed) {
  Result r;
  EXPECT_EQ(r.ret, 0);
  EXPECT_FALSE(r.hasError());
  r.resultWithError(Error(kSkylarkErrorDomain, 12, QStringLiteral("no such folder")));
  // ret only signals the failure with -1; the error's own code, 12, is kept in err.
  EXPECT_EQ(r.ret, -1);
  ASSERT_TRUE(r.hasError());
  EXPECT_EQ(r.err->code, 12);
}

}  // namespace
}  // namespace skylark
