// Messages carried between an Exchange account (the loopback EWS stand-in) and an IMAP account on
// the loopback Dovecot by the transfer runner, with the program's own ends on both sides: 200
// messages with 8-bit Latin-1 bodies go from the Exchange Inbox to a Dovecot folder and back to
// another Exchange folder, and arrive byte for byte each time, each once; a move takes the
// Exchange messages away only once Dovecot holds every copy.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <future>

#include "ImapLiveAccount.h"
#include "OpsServerSupport.h"
#include "accounts/AccountModel.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeTransfers.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/MessageDetails.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"
#include "platform/mail/MCOIMAPSession.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/ExchangeStandIn.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kKept = QStringLiteral("Kept");
constexpr int kMessages = 200;
constexpr int kImapUser = 233;
constexpr int kMoveUser = 238;  // a mailbox of its own: the tests run beside each other

QByteArray latinMessage(int n) {
  QByteArray m = "From: Ren\xe9 Corp <rene@corp.example>\r\nTo: Alice Corp <alice@corp.example>\r\nSubject: Trip " + QByteArray::number(n) +
                 "\r\nDate: Tue, 29 Dec 2026 10:00:00 +0000\r\nMessage-ID: <trip-" + QByteArray::number(n) +
                 "@corp.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  for (int line = 0; line < 1 + n % 7; ++line) m += "Caf\xe9 " + QByteArray::number(n) + ", cr\xe8me br\xfbl\xe9\x65 \xa9 \xff\r\n";
  return m;
}

QList<QByteArray> sorted(QList<QByteArray> list) {
  std::sort(list.begin(), list.end());
  return list;
}

// Every message of the folder on the server, as its bytes.
QList<QByteArray> imapBytes(MCOIMAPSession& s, const QString& folder) {
  MCOIMAPMessageList list;
  QList<QByteArray> out;
  if (!s.fetchMessagesByUID(folder, MCOIMAPMessagesRequestKindUid, MCOIndexSet::indexSetWithRange(RangeMake(1, UINT64_MAX - 1)), &list).ok()) return out;
  for (const auto& m : list) {
    QByteArray data;
    if (m && s.fetchMessageByUID(folder, m->uid(), &data).ok()) out << data;
  }
  return out;
}

}  // namespace

class ExchangeImapTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    env.install([this](AccountServices& s) { s.clock = clock; });
    ASSERT_TRUE(standIn.start(key));
    // The intake builds each message's record through the model's details.
    saved = ModelServices::get();
    ModelServices details = saved;
    details.details = std::make_shared<MessageDetails>();
    ModelServices::install(key, details);
    installed = true;

    admin = freshMailbox(user);
    ASSERT_TRUE(admin && admin->createFolder(kKept).ok());
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    history = Operations::create(local, UndoStack::create(clock), nullptr, clock);
    history->Initialize();
    history->transfers()->setEnds(exchangeTransferEnds());
    OpModel::setOperationsPort(key, history);
    neighbours->history = history;

    exchange = std::make_shared<ExchangeAccount>();
    exchange->setProvider(standIn.alice());
    exchange->setRowid(1);
    ASSERT_TRUE(exchange->CreateAccount());
    std::promise<void> loaded;
    exchange->LoadAccount(false, [&loaded] { loaded.set_value(); });
    ASSERT_EQ(loaded.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_FALSE(exchange->ListFolders().error);
    inbox = exchange->GetStandardFolder(kFolderInbox);
    projects = exchange->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
    ASSERT_TRUE(inbox && projects);
  }
  void TearDown() override {
    if (history) history->transfers()->waitIdle();
    OpModel::setAccountResolver({});
    if (history) history->store().flush();
    if (imap) {
      imap->StopUpdate();
      imap->StopConnections();
      EXPECT_TRUE(imap->CloseDb().ok());
    }
    if (exchange) EXPECT_TRUE(exchange->CloseDb().ok());
    standIn.stop();
    if (installed) ModelServices::install(key, saved);
  }
  // `count` Latin-1 messages delivered to the Exchange Inbox and synchronised: their records.
  QList<LightModelPtr> deliver(int count) {
    QJsonArray mime;
    for (int n = 1; n <= count; ++n) {
      messages << latinMessage(n);
      mime.append(QString::fromLatin1(messages.last().toBase64()));
    }
    EXPECT_EQ(standIn.server.control(QStringLiteral("deliver_many"), {{"folder", "AAMkInbox"}, {"messages", mime}}).value(QStringLiteral("ids")).toArray().size(), count);
    EXPECT_FALSE(exchange->SyncFolder(inbox).error);
    QList<LightModelPtr> trip;
    for (const LightModelPtr& r : inbox->Messages())
      if (r->subjectString().startsWith(QStringLiteral("Trip "))) trip << r;
    return trip;
  }
  // The IMAP account opened (again), as at the program's start.
  void openImap() {
    if (imap) {
      imap->StopUpdate();
      imap->StopConnections();
      ASSERT_TRUE(imap->CloseDb().ok());
    }
    imap = LiveAccount::open(user, ImapAccountObject::Neighbours{sync, neighbours}, 0, false, 2);
    ASSERT_TRUE(imap);
    OpModel::setAccountResolver([this](qint64 id) { return id == 2 ? AccountModelPtr(imap) : AccountModelPtr(exchange); });
  }
  QJsonObject control(const char* command, const QJsonObject& args = {}) {
    return standIn.server.control(QString::fromUtf8(command), args);
  }
  // The ids of the items of a folder on the server.
  QStringList itemsOn(const char* folder) {
    return control("snapshot").value(QStringLiteral("folders")).toObject().value(QString::fromUtf8(folder)).toObject().value(QStringLiteral("items")).toObject().keys();
  }
  bool logged(const QString& line) { return control("snapshot").value(QStringLiteral("log")).toArray().contains(QJsonValue(line)); }

  int user = kImapUser;
  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  const std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  ExchangeStandIn standIn;
  ModelServices saved;
  bool installed = false;
  const std::shared_ptr<RecordingNeighbours> sync = std::make_shared<RecordingNeighbours>();
  const std::shared_ptr<HistoryNeighbours> neighbours = std::make_shared<HistoryNeighbours>();
  std::unique_ptr<MCOIMAPSession> admin;
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<Operations> history;
  std::shared_ptr<ExchangeAccount> exchange;
  std::shared_ptr<ImapAccountObject> imap;
  FolderPtr inbox, projects;
  QList<QByteArray> messages;
};

TEST_F(ExchangeImapTransfer, TwoHundredMessagesGoFromExchangeToDovecotAndBackByteForByte) {
  const QList<LightModelPtr> trip = deliver(kMessages);
  ASSERT_EQ(trip.size(), kMessages);
  openImap();
  FolderPtr kept = imap->isFolderPresentName(kKept);
  ASSERT_TRUE(kept);

  // Exchange to Dovecot: each message stored once, the bytes as the Exchange server keeps them.
  history->transfers()->TransferMessages(trip, kept, false);
  ASSERT_TRUE(waitMovingClock(*clock, [&] { return history->transfers()->idle(); }, 180));
  EXPECT_EQ(sorted(imapBytes(*admin, kKept)), sorted(messages)) << "the Dovecot folder holds each message once, byte for byte";

  // And back, from the IMAP account's records of that folder, to another Exchange folder.
  // The account opened again, as at the program's next start: its first round reads the folder.
  openImap();
  kept = imap->isFolderPresentName(kKept);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(waitMovingClock(*clock, [&] { return imap->backend()->sync().AllFetched() && kept->Countx() == quint64(kMessages); }, 120))
      << kept->Countx();
  QList<LightModelPtr> back;
  for (qint64 uid : sortedUids(kept)) back << kept->MessageForUid(uid);
  ASSERT_EQ(back.size(), kMessages);
  history->transfers()->TransferMessages(back, projects, false);
  ASSERT_TRUE(waitMovingClock(*clock, [&] { return history->transfers()->idle(); }, 180));
  QList<QByteArray> stored;
  const QJsonObject sources = control("sources", {{"folder", "AAMkProjects"}}).value(QStringLiteral("sources")).toObject();
  for (auto it = sources.begin(); it != sources.end(); ++it) stored << QByteArray::fromBase64(it.value().toString().toLatin1());
  EXPECT_EQ(sorted(stored), sorted(messages)) << "the Exchange folder holds each message once, byte for byte";
  for (const OpModelPtr& op : history->data())
    if (op->opType() == kOpTypeClone || op->opType() == kOpTypeTransfer) EXPECT_EQ(op->status(), kOpStatusCompleted);
}

class ExchangeImapMove : public ExchangeImapTransfer {
 protected:
  ExchangeImapMove() { user = kMoveUser; }
};

// A move to Dovecot: into a folder the server no longer has, nothing is stored and every Exchange
// message stays; into one it has, the Exchange side's move to Deleted Items is asked only when
// Dovecot already holds every copy, and then the Inbox gives them up.
TEST_F(ExchangeImapMove, AMoveTakesTheExchangeMessagesAwayOnlyOnceDovecotStoredThem) {
  constexpr int kMoved = 20;
  const QList<LightModelPtr> trip = deliver(kMoved);
  ASSERT_EQ(trip.size(), kMoved);
  const QString vanishing = QStringLiteral("Vanishing");
  ASSERT_TRUE(admin->createFolder(vanishing).ok());
  openImap();
  const FolderPtr gone = imap->isFolderPresentName(vanishing);
  const FolderPtr kept = imap->isFolderPresentName(kKept);
  ASSERT_TRUE(gone && kept);
  ASSERT_TRUE(admin->deleteFolder(vanishing).ok());
  const int inboxBefore = int(itemsOn("AAMkInbox").size());

  history->transfers()->TransferMessages(trip, gone, true);
  ASSERT_TRUE(waitMovingClock(*clock, [&] { return history->transfers()->idle(); }, 120));
  EXPECT_FALSE(logged(QStringLiteral("held MoveItem")));
  EXPECT_EQ(standIn.server.log().filter(QStringLiteral("op=MoveItem")).size(), 0) << "a failed store takes nothing away";
  EXPECT_EQ(itemsOn("AAMkInbox").size(), inboxBefore);
  int failed = 0;
  for (const OpModelPtr& op : history->data())
    if (op->opType() == kOpTypeTransfer && op->status() == kOpStatusFailed) ++failed;
  EXPECT_EQ(failed, 1) << "the move into the vanished folder is a failure";

  ASSERT_FALSE(control("hold", {{"op", "MoveItem"}}).isEmpty());
  history->transfers()->TransferMessages(trip, kept, true);
  ASSERT_TRUE(waitMovingClock(*clock, [&] { return logged(QStringLiteral("held MoveItem")); }, 120)) << "the sources never left";
  EXPECT_EQ(sorted(imapBytes(*admin, kKept)), sorted(messages)) << "every copy was in Dovecot before the first source left";
  EXPECT_EQ(itemsOn("AAMkInbox").size(), inboxBefore);
  ASSERT_FALSE(control("release", {{"op", "MoveItem"}}).isEmpty());
  ASSERT_TRUE(waitMovingClock(*clock, [&] { return int(itemsOn("AAMkInbox").size()) == inboxBefore - kMoved; }, 120))
      << itemsOn("AAMkInbox").size();
  EXPECT_EQ(sorted(imapBytes(*admin, kKept)), sorted(messages)) << "each once";
}
