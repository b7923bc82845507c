// Fields kept out of line until set: they read as their default until a value is set, a set to
// the default leaves them as they were, and threads that set the first value at once lose none.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/LockedValue.h"

namespace skylark {
namespace {

TEST(RareValue, ReadsAsTheDefaultUntilSetAndKeepsWhatIsSet) {
  RareValue<QString> text;
  EXPECT_TRUE(text.get().isNull());
  text.set(QString());
  EXPECT_TRUE(text.get().isNull());
  text.set(QStringLiteral(""));  // empty is not null: kept as given
  EXPECT_FALSE(text.get().isNull());
  EXPECT_TRUE(text.get().isEmpty());
  text.set(QStringLiteral("key"));
  EXPECT_EQ(text.get(), QStringLiteral("key"));
  text.set(QString());  // once held, a default replaces the value
  EXPECT_TRUE(text.get().isNull());

  RareValue<std::optional<QByteArray>> bytes;
  EXPECT_FALSE(bytes.get().has_value());
  bytes.set(QByteArray());  // present though empty
  ASSERT_TRUE(bytes.get().has_value());
  EXPECT_TRUE(bytes.get()->isEmpty());
  bytes.set(std::nullopt);
  EXPECT_FALSE(bytes.get().has_value());

  RareValue<QVariantMap> map;
  EXPECT_TRUE(map.get().isEmpty());
  map.set({{QStringLiteral("a"), 1}});
  EXPECT_EQ(map.get().value(QStringLiteral("a")).toInt(), 1);

  auto owner = std::make_shared<int>(7);
  RareValue<std::weak_ptr<int>> link;
  EXPECT_EQ(link.get().lock(), nullptr);
  link.set(owner);
  EXPECT_EQ(link.get().lock(), owner);
  std::weak_ptr<int> expired;
  {
    auto gone = std::make_shared<int>(1);
    expired = gone;
  }
  RareValue<std::weak_ptr<int>> late;
  late.set(expired);  // an expired link still names its owner and is kept
  EXPECT_TRUE(late.get().expired());
}

// Optional fields tell nothing from an empty value through every way of setting them, and stay
// no larger than a plain text field.
TEST(LockedValue, OptionalFieldsTellNothingFromEmpty) {
  static_assert(sizeof(LockedValue<std::optional<QString>>) <= sizeof(LockedValue<QString>));
  LockedValue<std::optional<QString>> text;
  EXPECT_FALSE(text.get().has_value());
  text.set(QString());
  ASSERT_TRUE(text.get().has_value());
  EXPECT_TRUE(text.get()->isNull());
  text.set(QStringLiteral("subject"));
  EXPECT_EQ(text.get(), QStringLiteral("subject"));
  text.set(std::nullopt);
  EXPECT_FALSE(text.get().has_value());
  text.setUnshared(QStringLiteral("fresh"));
  EXPECT_EQ(text.get(), QStringLiteral("fresh"));
  text.setUnshared(std::nullopt);
  EXPECT_FALSE(text.get().has_value());

  const LockedValue<std::optional<QStringList>> given{QStringList{QStringLiteral("a")}};
  EXPECT_EQ(given.get(), QStringList{QStringLiteral("a")});
  const LockedValue<std::optional<QStringList>> empty{QStringList()};
  ASSERT_TRUE(empty.get().has_value());
  EXPECT_TRUE(empty.get()->isEmpty());

  LockedValue<std::optional<bool>> flag;
  EXPECT_FALSE(flag.get().has_value());
  flag.set(false);
  EXPECT_EQ(flag.get(), std::optional<bool>(false));
}

// Readers beside a writer see one whole value at a time, never a mix or a lost one.
TEST(LockedValue, ReadersBesideAWriterSeeWholeValues) {
  LockedValue<std::optional<QString>> field;
  const QString values[] = {QStringLiteral("first value"), QStringLiteral("second, longer value")};
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::optional<QString> v = field.get();
        if (v && *v != values[0] && *v != values[1]) bad.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 20000; ++i) field.set(i % 3 == 2 ? std::nullopt : std::optional<QString>(values[i % 2]));
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(RareValue, FirstSetsFromManyThreadsLeaveOneOfTheirValues) {
  for (int round = 0; round < 50; ++round) {
    RareValue<QString> field;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        field.set(QString::number(t));
      });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    const QString value = field.get();
    ASSERT_FALSE(value.isNull());
    EXPECT_TRUE(value == QLatin1String("0") || value == QLatin1String("1") || value == QLatin1String("2") ||
                value == QLatin1String("3"));
  }
}

}  // namespace
}  // namespace skylark
