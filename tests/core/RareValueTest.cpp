// Fields kept out of line until set: they read as their default until a value is set, a set to
// the default leaves them as they were, and threads that set the first value at once lose none.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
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
