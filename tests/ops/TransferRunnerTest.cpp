// The transfer's own rules with fake ends (the kinds of account whose readers and writers come
// later): one record per source account, a copy counted only when the target confirmed it, and
// on a move only the confirmed sources taken to their own account's Trash, from the folder they
// were read from.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <atomic>

#include <QTemporaryDir>

#include "OfflineFolders.h"
#include "accounts/AccountModel.h"
#include "model/LightModel.h"
#include "model/UidFlags.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"
#include "platform/foundation/FakeClock.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

class FakeReader final : public TransferReader {
 public:
  Error Read(const AccountModelPtr&, const OpModelPtr&, const QList<TransferItem>& items,
             const std::function<bool(TransferItem&&)>& take) override {
    for (TransferItem item : items) {
      item.raw = QByteArray("Subject: ") + QByteArray::number(item.uid) + "\r\n\r\nbody\r\n";
      if (!take(std::move(item))) break;
    }
    return {};
  }
};

// Confirms the messages whose uid `confirms` accepts (a store that inserted a copy), drops the rest.
class FakeWriter final : public TransferWriter {
 public:
  std::function<bool(qint64)> confirms;
  std::atomic<int> offered{0};  // the runner writes on threads of its own
  Error Write(const AccountModelPtr&, const OpModelPtr&, const Next& next, const Stored& stored, bool) override {
    while (auto item = next()) {
      ++offered;
      if (confirms(item->uid)) stored(*item);
    }
    return {};
  }
};

}  // namespace

TEST(TransferRunner, OnlyConfirmedCopiesCountAndOnlyTheirSourcesGoToTheirOwnTrash) {
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  const auto clock = std::make_shared<FakeClock>();
  const auto history = Operations::create(db, UndoStack::create(clock), nullptr, clock);
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  const AccountModelPtr a = AccountModel::create(AccountKind::Base), b = AccountModel::create(AccountKind::Base),
                        target = AccountModel::create(AccountKind::Base);
  a->setRowid(1);
  b->setRowid(2);
  target->setRowid(3);
  auto provider = [](const char* mail) {
    auto p = ProviderModel::init();
    p->setMail(QString::fromLatin1(mail));
    return p;
  };
  a->setProvider(provider("a@example.org"));
  b->setProvider(provider("b@example.org"));
  target->setProvider(provider("t@example.org"));
  const FolderPtr aInbox = addOfflineFolder(a, 10, kFolderInbox, "INBOX"), aTrash = addOfflineFolder(a, 11, kFolderTrash, "Trash");
  const FolderPtr bInbox = addOfflineFolder(b, 20, kFolderInbox, "INBOX");
  addOfflineFolder(b, 21, kFolderTrash, "Trash");
  const FolderPtr kept = addOfflineFolder(target, 30, 0, "Kept");
  qint64 row = 1;
  auto message = [&](const AccountModelPtr& acc, const FolderPtr& f, qint64 uid) {
    LightModelPtr m = LightModel::initWithAccount(acc);
    m->setRowid(row++);
    m->InsertFolderEntry({f->rowid(), uid, kFlagSeen});
    f->AddMessagesWithUids({{uid, m}});
    return m;
  };
  QList<LightModelPtr> records{message(a, aInbox, 1), message(a, aInbox, 2), message(a, aInbox, 3), message(b, bInbox, 7)};
  auto writer = std::make_shared<FakeWriter>();
  writer->confirms = [](qint64 uid) { return uid != 2 && uid != 7; };  // the store inserted no copy of 2 and 7
  history->transfers()->setEnds({[](const AccountModelPtr&) { return std::make_shared<FakeReader>(); },
                                 [writer](const AccountModelPtr&) { return writer; }});

  history->transfers()->TransferMessages(records, kept, true);
  history->transfers()->waitIdle();
  QList<OpModelPtr> transfers, moves;
  for (const OpModelPtr& op : history->data()) (op->opType() == kOpTypeTransfer ? transfers : moves) << op;
  ASSERT_EQ(transfers.size(), 2) << "one record per source account";
  EXPECT_EQ(writer->offered, 4);
  for (const OpModelPtr& op : transfers) {
    EXPECT_EQ(op->status(), kOpStatusCompleted);
    EXPECT_EQ(op->partialCount(), op->acc() == a ? 2 : 0) << "counted only when confirmed";
  }
  // Only a's confirmed messages 1 and 3 leave, to a's own Trash from a's INBOX; b's unconfirmed
  // message stays where it was.
  ASSERT_EQ(moves.size(), 1);
  EXPECT_EQ(moves.first()->opType(), kOpTypeMove);
  EXPECT_EQ(moves.first()->folder()->rowid(), aInbox->rowid());
  EXPECT_EQ(moves.first()->folderTo()->rowid(), aTrash->rowid());
  EXPECT_EQ(moves.first()->uids(), (QList<qint64>{1, 3}));
  EXPECT_GT(records[1]->UidForFolderId(aInbox->rowid()), 0);
  EXPECT_GT(records[3]->UidForFolderId(bInbox->rowid()), 0);

  history->store().flush();
}
