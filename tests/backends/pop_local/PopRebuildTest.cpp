// The rebuild of a POP account's store from fixture trees of message files: every pair comes back
// in its folders with its flags, the total is counted first, unreadable pairs are kept in a dated
// folder, the set-aside folder takes the first free name, and no pass runs meanwhile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "backends/pop_local/PopRebuild.h"
#include "backends/pop_local/PopTestSupport.h"
#include "platform/foundation/NotificationCenter.h"

namespace skylark {
namespace {

using poptest::PopFixture;
using poptest::writePair;

// A POP account whose server is never reached: the rebuild needs none.
ProviderPtr offlinePop() {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderPop);
  p->setMail(QStringLiteral("rebuild@example.org"));
  p->setRUser(QStringLiteral("rebuild"));
  p->setRServer(QStringLiteral("192.0.2.1"));  // TEST-NET: never reached
  p->setRPort(110);
  return p;
}

QStringList subjects(const FolderPtr& folder) {
  QStringList out;
  if (folder)
    for (const LightModelPtr& m : folder->Messages()) out << m->subjectString();
  out.sort();
  return out;
}

struct RebuildFixture : PopFixture {
  QString root;
  bool openOffline() {
    if (!open(offlinePop())) return false;
    root = account->files()->root();
    return true;
  }
  QString path(const QString& name) const { return account->accountPath() + QLatin1Char('/') + name; }
  QStringList leftovers() const {
    return QDir(account->accountPath()).entryList({QStringLiteral("RFC_Rebuild*"), PopRebuild::kJournal}, QDir::AllEntries);
  }
};

// The counts the sheet is told, in order.
struct Notices {
  std::mutex m;
  QList<QPair<qint64, qint64>> seen;
  NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
      PopRebuild::kNotice, nullptr, [this](const Notification& n) {
        const auto list = n.objectAs<QVariantList>();
        if (!list || list->size() != 2) return;
        std::lock_guard l(m);
        seen << qMakePair(list->at(0).toLongLong(), list->at(1).toLongLong());
      });
};

TEST(PopRebuild, ThreePairsComeBackInTheInboxAndTheSetAsideFolderGoes) {
  RebuildFixture f;
  ASSERT_TRUE(f.openOffline());
  for (int n = 1; n <= 3; ++n) writePair(f.root, 0, n, poptest::datedMessage(n, "three"), QStringList{"Inbox"}, 2, QStringLiteral("UIDL-%1").arg(n));
  Notices notices;
  const PopRebuildReport r = f.account->Rebuild();
  ASSERT_TRUE(r.error.ok()) << r.error.description.toStdString();
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.readded, 3);
  EXPECT_EQ(r.total, 3);
  EXPECT_EQ(r.lastLine(), QStringLiteral("3/3 messages rebuilt."));
  EXPECT_EQ(subjects(f.inbox()), (QStringList{"three 1", "three 2", "three 3"}));
  EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(' ').toStdString();
  {
    std::lock_guard l(notices.m);
    ASSERT_FALSE(notices.seen.isEmpty());
    EXPECT_EQ(notices.seen.last(), qMakePair(qint64(3), qint64(3)));
    for (const auto& [count, total] : notices.seen) EXPECT_TRUE(total == 3 && count <= total);
  }
  // Every message has its new pair, and the ledger knows its server id under its new row.
  const auto ledger = f.ledger();
  for (const LightModelPtr& m : f.inbox()->Messages()) {
    EXPECT_TRUE(f.account->files()->hasFile(m->rowid()));
    ASSERT_TRUE(ledger.contains(m->messageId())) << m->messageId().toStdString();
    EXPECT_EQ(ledger.value(m->messageId()).rowid, m->rowid());
  }
  // Opened again, the store holds the same three.
  ASSERT_TRUE(f.reopen());
  EXPECT_EQ(f.inbox()->Messages().size(), 3);
}

// A kill while the set-aside folder was being removed: every pair was back, so the next start
// removes what is left and reads none of it (a pair whose metadata file went first would come back
// under its header's Message-ID, a second copy of its message).
TEST(PopRebuild, AKillDuringTheSetAsideFoldersRemovalLeavesOnlyTheRemovalToTheNextStart) {
  RebuildFixture f;
  ASSERT_TRUE(f.openOffline());
  for (int n = 1; n <= 3; ++n) writePair(f.root, 0, n, poptest::datedMessage(n, "three"), QStringList{"Inbox"}, 2, QStringLiteral("UIDL-%1").arg(n));
  ASSERT_TRUE(f.account->Rebuild().error.ok());
  // What the kill left: the journal at its last step, and a pair whose metadata file is gone.
  writePair(f.path(PopRebuild::kAside), 0, 1, poptest::datedMessage(1, "three"), std::nullopt);
  QFile journal(f.path(PopRebuild::kJournal));
  ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
  journal.write(R"({"aside":"RFC_Rebuild","phase":"remove","skipped":"","ledger":[]})");
  journal.close();
  const PopRebuildReport r = f.account->Rebuild();
  EXPECT_TRUE(r.error.ok()) << r.error.description.toStdString();
  EXPECT_TRUE(r.resumed);
  EXPECT_EQ(r.readded, 0);
  EXPECT_EQ(subjects(f.inbox()), (QStringList{"three 1", "three 2", "three 3"}));
  EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(' ').toStdString();
}

// The fixture trees of the rebuild's edge cases, each against what the store holds afterwards.
TEST(PopRebuild, EdgeCasesOfTheFixtureTrees) {
  RebuildFixture f;
  ASSERT_TRUE(f.openOffline());
  // In the Inbox and in Work: one message in both. In a folder the account lacks: it is made.
  writePair(f.root, 0, 1, poptest::datedMessage(1, "both"), QStringList{"Inbox", "Work"}, 2 | 4, QStringLiteral("U1"));
  writePair(f.root, 0, 2, poptest::datedMessage(2, "projects"), QStringList{"Projects/2024"}, 0, QStringLiteral("U2"));
  // Without a property list: the Inbox, seen, named by its own Message-ID.
  writePair(f.root, 1, 501, poptest::datedMessage(3, "bare"), std::nullopt);
  // A lone property list, and a file that is not a pair: nothing.
  QFile lone(f.root + QStringLiteral("/1/502.plist"));
  ASSERT_TRUE(lone.open(QIODevice::WriteOnly));
  lone.write("<plist/>");
  lone.close();
  QFile other(f.root + QStringLiteral("/1/notes.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("not a message");
  other.close();
  // Unparsable (no header gives it an identity): kept in the dated folder, counted.
  writePair(f.root, 1, 503, QByteArray("\x01\x02 not a message at all\r\n", 25), std::nullopt);
  // RFC_Rebuild is taken: the store is set aside as RFC_Rebuild_1, and RFC_Rebuild is left alone.
  ASSERT_TRUE(QDir().mkpath(f.path(QStringLiteral("RFC_Rebuild/keep"))));
  QString asideSeen;
  PopRebuild::setBeforePairForTesting([&](qint64 index) {
    if (index == 0) asideSeen = QFileInfo::exists(f.path(QStringLiteral("RFC_Rebuild_1/0/1.eml"))) ? "RFC_Rebuild_1" : "";
  });
  const PopRebuildReport r = f.account->Rebuild();
  PopRebuild::setBeforePairForTesting({});
  ASSERT_TRUE(r.error.ok()) << r.error.description.toStdString();
  EXPECT_EQ(asideSeen, QStringLiteral("RFC_Rebuild_1"));
  EXPECT_TRUE(QFileInfo(f.path(QStringLiteral("RFC_Rebuild/keep"))).isDir());
  EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("RFC_Rebuild_1"))));
  EXPECT_EQ(r.total, 4);
  EXPECT_EQ(r.readded, 3);
  EXPECT_EQ(r.skipped, 1);

  const FolderPtr work = f.account->isFolderPresentName(QStringLiteral("Work"));
  const FolderPtr projects = f.account->isFolderPresentName(QStringLiteral("Projects/2024"));
  ASSERT_TRUE(work && projects);
  EXPECT_EQ(subjects(f.inbox()), (QStringList{"bare 3", "both 1"}));
  EXPECT_EQ(subjects(work), QStringList{"both 1"});
  EXPECT_EQ(subjects(projects), QStringList{"projects 2"});
  const LightModelPtr both = work->Messages().first();
  EXPECT_TRUE(f.inbox()->Messages().contains(both)) << "one message in both folders";
  EXPECT_EQ(both->messageId(), QStringLiteral("U1"));
  EXPECT_EQ(both->UidFlagsFolderId(work->rowid()) ? both->UidFlagsFolderId(work->rowid())->flags() : -1, 2 | 4);
  for (const LightModelPtr& m : f.inbox()->Messages())
    if (m->subjectString() == "bare 3") {
      EXPECT_EQ(m->messageId(), QStringLiteral("bare3@example.org"));
      EXPECT_EQ(m->UidFlagsFolderId(f.inbox()->rowid())->flags(), 2);
    }

  // The unparsable pair is kept, with its bucket, in the dated folder; the last line says so.
  ASSERT_FALSE(r.skippedFolder.isEmpty());
  EXPECT_TRUE(r.skippedFolder.startsWith(PopRebuild::kSkipped + QDate::currentDate().toString(Qt::ISODate)));
  QFile kept(f.path(r.skippedFolder + QStringLiteral("/1/503.eml")));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("\x01\x02 not a message at all\r\n", 25));
  EXPECT_TRUE(r.lastLine().contains(QStringLiteral("1 could not be read and is kept in ") + r.skippedFolder)) << r.lastLine().toStdString();
  EXPECT_FALSE(QFileInfo::exists(f.path(PopRebuild::kJournal)));
}

// The total is every ".eml" of every bucket, counted before the first pair: three buckets of
// 400 report 1 … 1,200 of 1,200 and never pass it.
TEST(PopRebuild, TheTotalIsCountedOverAllBucketsFirst) {
  RebuildFixture f;
  ASSERT_TRUE(f.openOffline());
  for (int n = 1; n <= 1200; ++n)
    writePair(f.root, (n - 1) / 400, n, poptest::datedMessage(n, "many"), QStringList{"Inbox"}, 2, QStringLiteral("M%1").arg(n));
  Notices notices;
  qint64 totalAtFirst = -1;
  PopRebuild::setBeforePairForTesting([&](qint64 index) {
    if (index == 0) totalAtFirst = f.account->rebuildProgress()->total.load();
  });
  const PopRebuildReport r = f.account->Rebuild();
  PopRebuild::setBeforePairForTesting({});
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(totalAtFirst, 1200);
  EXPECT_EQ(r.readded, 1200);
  EXPECT_EQ(f.inbox()->Messages().size(), 1200);
  std::lock_guard l(notices.m);
  EXPECT_EQ(notices.seen.last(), qMakePair(qint64(1200), qint64(1200)));
  qint64 before = 0;
  for (const auto& [count, total] : notices.seen) {
    EXPECT_EQ(total, 1200);
    EXPECT_GE(count, before);
    before = count;
  }
}

// An empty store still tells the sheet a total it can divide by, and a check meanwhile waits.
TEST(PopRebuild, NothingToRebuildEndsAtOnceAndAPassDuringItDoesNothing) {
  RebuildFixture f;
  ASSERT_TRUE(f.openOffline());
  Notices notices;
  PopPassReport during;
  writePair(f.root, 0, 1, poptest::datedMessage(1, "one"), QStringList{"Inbox"}, 2, QStringLiteral("O1"));
  PopRebuild::setBeforePairForTesting([&](qint64) { during = f.account->UpdatePop(); });
  const PopRebuildReport r = f.account->Rebuild();
  PopRebuild::setBeforePairForTesting({});
  EXPECT_EQ(r.readded, 1);
  EXPECT_EQ(during.error.description, QStringLiteral("The account is being rebuilt"));
  EXPECT_EQ(during.downloaded, 0);
  // The second rebuild finds nothing but the one pair it wrote itself.
  const PopRebuildReport again = f.account->Rebuild();
  EXPECT_EQ(again.total, 1);
  EXPECT_EQ(again.readded, 1);
  std::lock_guard l(notices.m);
  for (const auto& [count, total] : notices.seen) EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace skylark
