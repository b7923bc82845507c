// Messages carried between an Exchange account (the loopback EWS stand-in) and an IMAP account on
// the loopback Dovecot by the transfer runner, with the program's own ends on both sides: 200
// messages with 8-bit Latin-1 bodies go from the Exchange Inbox to a Dovecot folder and back to
// another Exchange folder, and arrive byte for byte each time, each once.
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

TEST(ExchangeImapTransfer, TwoHundredMessagesGoFromExchangeToDovecotAndBackByteForByte) {
  SKYLARK_REQUIRE_SERVERS();
  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  const auto clock = std::make_shared<FakeClock>();
  env.install([clock](AccountServices& s) { s.clock = clock; });
  ExchangeStandIn standIn;
  ASSERT_TRUE(standIn.start(key));
  // The intake builds each message's record through the model's details.
  const ModelServices saved = ModelServices::get();
  ModelServices details = saved;
  details.details = std::make_shared<MessageDetails>();
  ModelServices::install(key, details);
  const auto restore = qScopeGuard([&] { ModelServices::install(key, saved); });
  const auto sync = std::make_shared<RecordingNeighbours>();
  const auto neighbours = std::make_shared<HistoryNeighbours>();

  QList<QByteArray> messages;
  QJsonArray mime;
  for (int n = 1; n <= kMessages; ++n) {
    messages << latinMessage(n);
    mime.append(QString::fromLatin1(messages.last().toBase64()));
  }
  ASSERT_EQ(standIn.server.control(QStringLiteral("deliver_many"), {{"folder", "AAMkInbox"}, {"messages", mime}}).value(QStringLiteral("ids")).toArray().size(), kMessages);

  const std::unique_ptr<MCOIMAPSession> admin = freshMailbox(kImapUser);
  ASSERT_TRUE(admin && admin->createFolder(kKept).ok());
  QTemporaryDir dir;
  const auto local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*local);
  const auto history = Operations::create(local, UndoStack::create(clock), nullptr, clock);
  history->Initialize();
  history->transfers()->setEnds(exchangeTransferEnds());
  OpModel::setOperationsPort(key, history);
  neighbours->history = history;

  const auto exchange = std::make_shared<ExchangeAccount>();
  exchange->setProvider(standIn.alice());
  exchange->setRowid(1);
  ASSERT_TRUE(exchange->CreateAccount());
  std::promise<void> loaded;
  exchange->LoadAccount(false, [&loaded] { loaded.set_value(); });
  ASSERT_EQ(loaded.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_FALSE(exchange->ListFolders().error);
  const FolderPtr inbox = exchange->GetStandardFolder(kFolderInbox);
  const FolderPtr projects = exchange->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_TRUE(inbox && projects);
  ASSERT_FALSE(exchange->SyncFolder(inbox).error);

  std::shared_ptr<ImapAccountObject> imap = LiveAccount::open(kImapUser, ImapAccountObject::Neighbours{sync, neighbours}, 0, false, 2);
  ASSERT_TRUE(imap);
  OpModel::setAccountResolver([&](qint64 id) { return id == 2 ? AccountModelPtr(imap) : AccountModelPtr(exchange); });
  const auto cleanUp = qScopeGuard([&] {
    history->transfers()->waitIdle();
    OpModel::setAccountResolver({});
    history->store().flush();
    imap->StopUpdate();
    imap->StopConnections();
    EXPECT_TRUE(imap->CloseDb().ok());
    EXPECT_TRUE(exchange->CloseDb().ok());
    standIn.stop();
  });
  FolderPtr kept = imap->isFolderPresentName(kKept);
  ASSERT_TRUE(kept);
  QList<LightModelPtr> trip;
  for (const LightModelPtr& r : inbox->Messages())
    if (r->subjectString().startsWith(QStringLiteral("Trip "))) trip << r;
  ASSERT_EQ(trip.size(), kMessages);

  // Exchange to Dovecot: each message stored once, the bytes as the Exchange server keeps them.
  history->transfers()->TransferMessages(trip, kept, false);
  ASSERT_TRUE(waitMovingClock(*clock, [&] { return history->transfers()->idle(); }, 180));
  EXPECT_EQ(sorted(imapBytes(*admin, kKept)), sorted(messages)) << "the Dovecot folder holds each message once, byte for byte";

  // And back, from the IMAP account's records of that folder, to another Exchange folder.
  // The account opened again, as at the program's next start: its first round reads the folder.
  imap->StopUpdate();
  imap->StopConnections();
  ASSERT_TRUE(imap->CloseDb().ok());
  imap = LiveAccount::open(kImapUser, ImapAccountObject::Neighbours{sync, neighbours}, 0, false, 2);
  ASSERT_TRUE(imap);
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
  const QJsonObject sources = standIn.server.control(QStringLiteral("sources"), {{"folder", "AAMkProjects"}}).value(QStringLiteral("sources")).toObject();
  for (auto it = sources.begin(); it != sources.end(); ++it) stored << QByteArray::fromBase64(it.value().toString().toLatin1());
  EXPECT_EQ(sorted(stored), sorted(messages)) << "the Exchange folder holds each message once, byte for byte";
  for (const OpModelPtr& op : history->data())
    if (op->opType() == kOpTypeClone || op->opType() == kOpTypeTransfer) EXPECT_EQ(op->status(), kOpStatusCompleted);
}
