// The batch id table: every id gets one slot in the order first met, and a look-up finds exactly
// the id asked for, whatever its length, however alike the ids are, and past every growth.
#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <random>

#include "store/IdSlots.h"

namespace skylark::testing {
namespace {

// Ids as mail names them and as they can be: empty, short, every length around the hash's
// 8- and 16-byte steps, differing only in their last or first character, sharing long prefixes,
// and outside Latin-1.
QStringList awkwardIds() {
  QStringList ids{QString(), QStringLiteral("<a@b>"), QStringLiteral("<chain.1@lists.example.com>"),
                  QStringLiteral("<chain.2@lists.example.com>"), QStringLiteral("<chain.10@lists.example.com>"),
                  QStringLiteral("xchain.1@lists.example.com>"), QStringLiteral("<ketju.1@esimerkki.fi ää>"),
                  QStringLiteral("<\u4f8b.1@\u4f8b\u3048.jp>")};
  for (int length = 1; length <= 40; ++length) {
    ids << QString(length, QLatin1Char('x'));
    if (length == 1) continue;
    ids << QString(length - 1, QLatin1Char('x')) + QLatin1Char('y');
    ids << QLatin1Char('y') + QString(length - 1, QLatin1Char('x'));
  }
  return ids;
}

TEST(IdSlots, EachIdHasOneSlotInTheOrderFirstMet) {
  IdSlots table;
  const QStringList ids = awkwardIds();
  for (qsizetype i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(table.find(ids[i]), -1) << "before it was added: " << ids[i].toStdString();
    bool made = false;
    EXPECT_EQ(table.findOrAdd(ids[i], table.hash(ids[i]), &made), qint32(i));
    EXPECT_TRUE(made);
  }
  EXPECT_EQ(table.size(), qint32(ids.size()));
  for (qsizetype i = 0; i < ids.size(); ++i) {
    // The same text in another string object, as a later message's References names it.
    const QString again(ids[i].constData(), ids[i].size());
    EXPECT_EQ(table.find(again), qint32(i)) << again.toStdString();
    bool made = true;
    EXPECT_EQ(table.findOrAdd(again, table.hash(again), &made), qint32(i));
    EXPECT_FALSE(made);
  }
  EXPECT_EQ(table.size(), qint32(ids.size()));
}

TEST(IdSlots, AgreesWithAHashMapOverManyIdsAndGrowths) {
  // A long chain's worth of ids met as a batch meets them: each a hundred times, in windows.
  IdSlots table;
  QHash<QString, qint32> model;
  std::mt19937 rng(34);
  for (int message = 0; message < 3000; ++message) {
    for (int k = std::max(0, message - 100); k <= message; ++k) {
      const QString id = QStringLiteral("<chain.%1@lists.example.com>").arg(k);
      bool made = false;
      const qint32 slot = table.findOrAdd(id, table.hash(id), &made);
      const auto it = model.constFind(id);
      ASSERT_EQ(made, it == model.cend()) << id.toStdString();
      if (made) {
        ASSERT_EQ(slot, qint32(model.size()));
        model.insert(id, slot);
      } else {
        ASSERT_EQ(slot, it.value());
      }
    }
    // An id never met is found nowhere.
    ASSERT_EQ(table.find(QStringLiteral("<other.%1@lists.example.com>").arg(rng())), -1);
  }
  EXPECT_EQ(table.size(), qint32(model.size()));
}

}  // namespace
}  // namespace skylark::testing
