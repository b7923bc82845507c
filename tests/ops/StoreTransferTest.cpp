// Transfers with an account whose store is its only copy, against the loopback Dovecot: a move
// from POP to IMAP arrives byte for byte as the POP file holds it and only then puts the POP
// message in its Trash; a move from IMAP into a local account whose store refuses the insert
// leaves the IMAP source untouched, and its redo stores each message once and then trashes the
// sources; a copy from the local account back to another IMAP folder carries every message; mail
// imported from an mbox file arrives on the server as it was before the file quoted it.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include <algorithm>

#include "ImapLiveAccount.h"
#include "LocalAccountHarness.h"
#include "OpsServerSupport.h"
#include "backends/pop_local/PopTestSupport.h"
#include "backends/pop_local/LocalImport.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/WaitFor.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

constexpr int kPopUser = 177;     // the POP source
constexpr int kImapTarget = 178;  // the IMAP target of the POP move
constexpr int kImapSource = 179;  // the IMAP source of the move into the local account, and the copy back
const QString kInbox = QStringLiteral("INBOX");
const QString kTrash = QStringLiteral("Trash");
const QString kKept = QStringLiteral("Kept");

// One program's history over a temporary Local.db, resolving records to the test's accounts.
struct History {
  QTemporaryDir dir;
  std::shared_ptr<Operations> operations;
  std::shared_ptr<HistoryNeighbours> neighbours = std::make_shared<HistoryNeighbours>();
  std::shared_ptr<RecordingNeighbours> sync = std::make_shared<RecordingNeighbours>();
  QList<AccountModelPtr> accounts;
  QList<std::shared_ptr<ImapAccountObject>> opened;

  History() {
    auto local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    operations = Operations::create(local, UndoStack::create(), nullptr, nullptr);
    operations->Initialize();
    OpModel::setOperationsPort(installKeyForTesting(), operations);
    neighbours->history = operations;
    OpModel::setAccountResolver([this](qint64 id) {
      for (const AccountModelPtr& a : accounts)
        if (a->rowid() == id) return a;
      return AccountModelPtr();
    });
  }
  ~History() {
    operations->transfers()->waitIdle();
    for (const auto& a : opened) close(a);
    OpModel::setAccountResolver({});
    operations->store().flush();
  }
  std::shared_ptr<ImapAccountObject> imap(int user, qint64 rowid) {
    auto a = LiveAccount::open(user, ImapAccountObject::Neighbours{sync, neighbours}, 0, false, rowid);
    if (!a || !waitFor([&] { return a->backend()->sync().AllFetched(); }, std::chrono::seconds(90))) return nullptr;
    accounts << a;
    opened << a;
    return a;
  }
  static void close(const std::shared_ptr<ImapAccountObject>& a) {
    if (!a || !a->storeOpen()) return;
    a->StopUpdate();
    a->StopConnections();
    EXPECT_TRUE(a->CloseDb().ok());
  }
  OpModelPtr newest(qint64 type) const {
    for (const OpModelPtr& op : operations->data())
      if (op->opType() == type) return op;
    return nullptr;
  }
  bool ended(const OpModelPtr& op) const {
    return waitFor([&] {
      const qint64 s = op->status();
      return operations->transfers()->idle() && (s == kOpStatusCompleted || s == kOpStatusFailed);
    }, std::chrono::seconds(90));
  }
};

// The raw messages of a folder on the server, by UID, oldest first.
QList<QByteArray> rawOnServer(MCOIMAPSession& s, const QString& folder, int count) {
  QList<QByteArray> out;
  for (uint32_t uid = 1; out.size() < count && uid <= uint32_t(count) * 4; ++uid) {
    QByteArray bytes;
    if (s.fetchMessageByUID(folder, uid, &bytes).ok() && !bytes.isEmpty()) out << bytes;
  }
  return out;
}

}  // namespace

TEST(StoreTransfer, AMoveFromPopToImapArrivesByteForByteAndOnlyThenTrashesThePopMessage) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(poptest::fillMaildrop(kPopUser, 3, "carry"));
  auto target = freshMailbox(kImapTarget);
  ASSERT_TRUE(target->createFolder(kKept).ok());
  poptest::PopFixture pop;
  ASSERT_TRUE(pop.open(accountstest::serverAccount(kPopUser, true)->provider()));
  pop.account->setRowid(1);
  ASSERT_EQ(pop.account->UpdatePop().downloaded, 3);
  History h;
  h.accounts << pop.account;
  const auto imap = h.imap(kImapTarget, 2);
  ASSERT_TRUE(imap);
  const FolderPtr kept = imap->isFolderPresentName(kKept);
  ASSERT_TRUE(kept);

  const QList<LightModelPtr> moving = pop.inbox()->Messages();
  ASSERT_EQ(moving.size(), 3);
  QHash<QString, QByteArray> files;
  for (const LightModelPtr& m : moving) files.insert(m->messageId(), pop.account->GetRfcLm(*m).value_or(QByteArray()));
  h.operations->transfers()->TransferMessages(moving, kept, true);
  h.operations->transfers()->waitIdle();
  const OpModelPtr op = h.newest(kOpTypeTransfer);
  ASSERT_TRUE(op);
  ASSERT_TRUE(h.ended(op));
  EXPECT_EQ(op->status(), kOpStatusCompleted);
  EXPECT_EQ(op->partialCount(), 3);
  EXPECT_EQ(serverSubjects(*target, kKept), numbered(QStringLiteral("carry"), 3)) << "each message once";
  QList<QByteArray> expected = files.values(), arrived = rawOnServer(*target, kKept, 3);
  std::sort(expected.begin(), expected.end());
  std::sort(arrived.begin(), arrived.end());
  for (const QByteArray& b : expected) ASSERT_FALSE(b.isEmpty());
  EXPECT_EQ(arrived, expected) << "the POP files' bytes, as they are";
  // Stored, the sources went to the POP account's own Trash, as a move of its own.
  EXPECT_TRUE(waitFor([&] { return pop.inbox()->Messages().isEmpty(); }));
  EXPECT_EQ(pop.account->GetStandardFolder(kFolderTrash)->Messages().size(), 3);
  for (const LightModelPtr& m : moving) EXPECT_TRUE(pop.account->GetRfcLm(*m)) << "its file stays with it";
}

TEST(StoreTransfer, ARefusedInsertIntoALocalAccountLeavesTheImapSourceAndItsRedoStoresEachMessageOnce) {
  SKYLARK_REQUIRE_SERVERS();
  auto source = freshMailbox(kImapSource);
  ASSERT_TRUE(source->createFolder(kTrash).ok());
  for (int n = 1; n <= 4; ++n) {
    uint32_t uid = 0;
    ASSERT_TRUE(source->appendMessage(kInbox, imapTestMessage(QStringLiteral("keep %1").arg(n)), 0, &uid).ok());
  }
  ASSERT_TRUE(source->createFolder(kKept).ok());
  poptest::ScopedRecordBuilder builder;
  accountstest::AccountEnv env;
  History h;
  const auto imap = h.imap(kImapSource, 2);
  ASSERT_TRUE(imap);
  LocalAccountHarness local(QStringLiteral("kept"), 3);
  ASSERT_TRUE(local.open());
  h.accounts << local.account;
  const FolderPtr inbox = imap->isFolderPresentName(kInbox);
  ASSERT_TRUE(inbox);
  ASSERT_TRUE(waitFor([&] { return inbox->Countx() == 4; }));

  // The store refuses every new message: its Message-ID rows cannot be written.
  auto refuse = [&](bool on) {
    bool ok = false;
    local.account->store()->dbData()->inDatabase([&](DbConnection* db) {
      ok = db && db->executeUpdate(on ? QStringLiteral("create trigger refuse before insert on %1 begin select raise(abort, 'refused'); end")
                                            .arg(StoreSchema::kMessageId)
                                      : QStringLiteral("drop trigger refuse"));
    });
    return ok;
  };
  ASSERT_TRUE(refuse(true));
  QList<LightModelPtr> moving;
  for (qint64 uid : sortedUids(inbox)) moving << inbox->MessageForUid(uid);
  h.operations->transfers()->TransferMessages(moving, local.inbox(), true);
  h.operations->transfers()->waitIdle();
  const OpModelPtr op = h.newest(kOpTypeTransfer);
  ASSERT_TRUE(op);
  ASSERT_TRUE(h.ended(op));
  EXPECT_EQ(op->status(), kOpStatusFailed);
  EXPECT_EQ(op->partialCount(), 0) << "nothing the store did not list counts";
  EXPECT_TRUE(local.inbox()->Messages().isEmpty());
  EXPECT_EQ(serverSubjects(*source, kInbox), numbered(QStringLiteral("keep"), 4)) << "the source untouched";
  EXPECT_EQ(serverSubjects(*source, kTrash), QStringList{});

  // The store takes them again: the redo of the same record stores each once, then trashes.
  ASSERT_TRUE(refuse(false));
  h.operations->RedoOperations(imap);
  ASSERT_TRUE(waitFor([&] { return op->status() == kOpStatusCompleted; }, std::chrono::seconds(90)));
  ASSERT_TRUE(h.ended(op));
  EXPECT_EQ(local.inbox()->Messages().size(), 4);
  QStringList subjects;
  for (const LightModelPtr& m : local.inbox()->Messages()) subjects << m->subjectString();
  subjects.sort();
  EXPECT_EQ(subjects, numbered(QStringLiteral("keep"), 4));
  EXPECT_TRUE(waitFor([&] { return serverSubjects(*source, kTrash).size() == 4; }, std::chrono::seconds(90)));
  EXPECT_EQ(serverSubjects(*source, kInbox), QStringList{});
  ASSERT_TRUE(local.reopen());
  EXPECT_EQ(local.inbox()->Messages().size(), 4) << "stored, not only listed";

  // And back out: a copy from the local account to IMAP carries every message, the local ones stay.
  const FolderPtr kept = imap->isFolderPresentName(kKept);
  ASSERT_TRUE(kept);
  h.operations->transfers()->TransferMessages(local.inbox()->Messages(), kept, false);
  h.operations->transfers()->waitIdle();
  const OpModelPtr clone = h.newest(kOpTypeClone);
  ASSERT_TRUE(clone);
  ASSERT_TRUE(h.ended(clone));
  EXPECT_EQ(clone->status(), kOpStatusCompleted);
  EXPECT_EQ(serverSubjects(*source, kKept), numbered(QStringLiteral("keep"), 4));
  QList<QByteArray> sent, back = rawOnServer(*source, kKept, 4);
  for (int n = 1; n <= 4; ++n) sent << imapTestMessage(QStringLiteral("keep %1").arg(n));
  std::sort(sent.begin(), sent.end());
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, sent) << "the local account kept each message's own bytes";
  EXPECT_EQ(local.inbox()->Messages().size(), 4);
}

// Mail imported from an mbox file into a local account goes to IMAP as it was before the file
// quoted it: the server's bytes are the original message's, its Received lines and ">From "
// body lines among them.
TEST(StoreTransfer, AnImportedMboxMessageArrivesOnTheServerAsItsOriginal) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr int kImportTarget = 253;  // a mailbox of its own: it is emptied first
  auto target = freshMailbox(kImportTarget);
  ASSERT_TRUE(target->createFolder(kKept).ok());
  poptest::ScopedRecordBuilder builder;
  accountstest::AccountEnv env;
  History h;
  const auto imap = h.imap(kImportTarget, 2);
  ASSERT_TRUE(imap);
  LocalAccountHarness local(QStringLiteral("imported"), 3);
  ASSERT_TRUE(local.open());
  h.accounts << local.account;

  QList<QByteArray> originals;
  QByteArray file;
  for (int n = 1; n <= 3; ++n) {
    const QByteArray m = "Received: from relay.example.org by mx.example.org; Mon, 3 Jun 2024 10:00:0" + QByteArray::number(n) +
                         " +0200\r\nFrom: Old <old@example.org>\r\nTo: me@example.org\r\nSubject: imported " + QByteArray::number(n) +
                         "\r\nMessage-ID: <imported" + QByteArray::number(n) + "@example.org>\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\n\r\n"
                         "Text.\r\n>From a quoted line\r\nFrom a line kept\r\n";
    originals << m;
    file += "From old@example.org Mon Jun  3 10:00:00 2024\r\n" + QByteArray(m).replace("\r\n>From", "\r\n>>From").replace("\r\nFrom a", "\r\n>From a") + "\r\n";
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("old.mbox"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
  }
  ASSERT_EQ(LocalImport(local.account).ImportPaths({path}, local.inbox()).added, 3);
  const FolderPtr kept = imap->isFolderPresentName(kKept);
  ASSERT_TRUE(kept);
  h.operations->transfers()->TransferMessages(local.inbox()->Messages(), kept, false);
  h.operations->transfers()->waitIdle();
  const OpModelPtr clone = h.newest(kOpTypeClone);
  ASSERT_TRUE(clone);
  ASSERT_TRUE(h.ended(clone));
  EXPECT_EQ(clone->status(), kOpStatusCompleted);
  QList<QByteArray> arrived = rawOnServer(*target, kKept, 3);
  std::sort(arrived.begin(), arrived.end());
  std::sort(originals.begin(), originals.end());
  EXPECT_EQ(arrived, originals) << "byte for byte as the messages were before the file quoted them";
}
