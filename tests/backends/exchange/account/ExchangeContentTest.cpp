// An Exchange message's raw source and a message file dropped on an Exchange folder, against the
// loopback stand-in (tests/servers/ews_server.py) on a real store: bytes end to end, an 8-bit
// Latin-1 body and a binary attachment included, and an imported file filed as received mail.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QSet>

#include <chrono>
#include <future>

#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeContent.h"
#include "backends/exchange/account/ExchangeTransfers.h"
#include "accounts/OpModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/MessageDetails.h"
#include "store/DetailLoader.h"
#include "store/MessageStore.h"
#include "support/ExchangeStandIn.h"
#include "support/FakeEwsServer.h"
#include "support/InstallKeyForTesting.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

// A Latin-1 message with an 8-bit body and a binary attachment, as delivered.
QByteArray latin1Message(const QByteArray& subject) {
  QByteArray binary;
  for (int i = 0; i < 4096; ++i) binary.append(char((i * 37 + 11) & 0xff));
  QByteArray m = "From: Ren\xe9 Corp <rene@corp.example>\r\nTo: Alice Corp <alice@corp.example>\r\nSubject: " + subject +
                 "\r\nDate: Tue, 29 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject.toLower().replace(' ', '-') +
                 "@corp.example>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                 "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                 "Caf\xe9, cr\xe8me br\xfbl\xe9\x65 et \xe0 bient\xf4t. \xa9 \xff\r\n"
                 "--b1\r\nContent-Type: application/octet-stream; name=\"blob.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"blob.bin\"\r\n\r\n";
  m += binary.toBase64(QByteArray::Base64Encoding) + "\r\n--b1--\r\n";
  return m;
}

class ExchangeContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(standIn.start(key));
    saved = ModelServices::get();
    ModelServices details = saved;
    details.details = std::make_shared<MessageDetails>();
    ModelServices::install(key, details);
    account = std::make_shared<ExchangeAccount>();
    account->setProvider(standIn.alice());
    ASSERT_TRUE(account->CreateAccount());
    std::promise<void> loaded;
    account->LoadAccount(false, [&loaded] { loaded.set_value(); });
    ASSERT_EQ(loaded.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_FALSE(account->ListFolders().error);
    inbox = account->GetStandardFolder(kFolderInbox);
    projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
    ASSERT_TRUE(inbox && projects);
  }
  void TearDown() override {
    if (account) EXPECT_TRUE(account->CloseDb().ok());
    account.reset();
    ModelServices::install(key, saved);
    standIn.stop();
  }
  QJsonObject control(const char* command, const QJsonObject& args) { return server.control(QString::fromUtf8(command), args); }
  QByteArray sourceOnServer(const QString& id) {
    return QByteArray::fromBase64(control("source", {{"id", id}}).value(QStringLiteral("mime64")).toString().toLatin1());
  }
  LightModelPtr bySubject(const FolderPtr& folder, const QString& subject) {
    for (const LightModelPtr& r : folder->Messages())
      if (r->subjectString() == subject) return r;
    return nullptr;
  }
  // A message delivered, stored by a sync, then deleted on the server: its record.
  LightModelPtr storedThenGone(const char* id, const char* subject) {
    control("deliver", {{"id", id}, {"subject", subject}});
    EXPECT_FALSE(account->SyncFolder(inbox).error);
    const LightModelPtr message = bySubject(inbox, QString::fromUtf8(subject));
    control("delete", {{"id", id}});
    return message;
  }
  qsizetype requests(const char* op) const { return server.log().filter(QStringLiteral("op=") + QString::fromUtf8(op)).size(); }
  // The bytes of the message's attachment file of that name as the download wrote it; empty
  // when the message lists none or its file does not open.
  static QByteArray attachmentFile(const LightModelPtr& message, const QString& name) {
    for (const AttachmentPtr& a : message->attachments()) {
      if (!a || a->fileName() != name || !a->path()) continue;
      QFile file(*a->path());
      EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << a->path()->toStdString();
      return file.readAll();
    }
    ADD_FAILURE() << "the message lists no " << name.toStdString();
    return {};
  }
  // The items of a folder on the server, by id.
  QJsonObject itemsOf(const char* folder) {
    return control("snapshot", {}).value(QStringLiteral("folders")).toObject().value(QString::fromUtf8(folder)).toObject().value(QStringLiteral("items")).toObject();
  }

  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  skylark::testing::ExchangeStandIn standIn;
  skylark::testing::FakeEws& server = standIn.server;
  ModelServices saved;
  std::shared_ptr<ExchangeAccount> account;
  FolderPtr inbox, projects;
};

// The raw source (what "Save As", the source window and a drag out write) is the delivered bytes
// exactly, 8-bit body and binary attachment included; imported into another folder, the server
// holds the same bytes again, filed as received mail and not as an unsent draft.
TEST_F(ExchangeContentTest, ARawSourceIsTheDeliveredBytesAndItsImportIsStoredAsReceivedMail) {
  const QByteArray delivered = latin1Message("Latin one");
  const QString id = control("deliver", {{"id", "AAMkLatin"}, {"subject", "Latin one"}, {"mime64", QString::fromLatin1(delivered.toBase64())}})
                         .value(QStringLiteral("id"))
                         .toString();
  ASSERT_EQ(id, QStringLiteral("AAMkLatin"));
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const LightModelPtr message = bySubject(inbox, QStringLiteral("Latin one"));
  ASSERT_TRUE(message);

  Error e;
  const std::optional<QByteArray> raw = account->FetchRfcData(message, &e);
  ASSERT_TRUE(raw) << e.description.toStdString();
  EXPECT_EQ(*raw, delivered) << "byte for byte, nothing decoded to text";

  const qsizetype before = requests("CreateItem");
  ASSERT_TRUE(account->ImportData(*raw, projects));
  EXPECT_EQ(requests("CreateItem"), before + 1);
  const QJsonObject inProjects = itemsOf("AAMkProjects");
  ASSERT_EQ(inProjects.size(), 1);
  const QString made = inProjects.begin().key();
  EXPECT_EQ(sourceOnServer(made), delivered);
  const QJsonObject item = inProjects.begin().value().toObject();
  EXPECT_EQ(item.value(QStringLiteral("messageFlags")).toInt(), 1) << "read, received: not an unsent draft (8)";
  EXPECT_TRUE(item.value(QStringLiteral("read")).toBool());
}

// A file that says it was not read arrives unread (still no draft); the header forms table-driven.
TEST_F(ExchangeContentTest, AnImportedFileIsReadOrUnreadAsTheFileSays) {
  struct Case {
    const char* header;
    bool read;
  };
  const Case cases[] = {{"", true}, {"Status: RO\r\n", true}, {"Status: O\r\n", false},
                        {"X-Mozilla-Status: 0001\r\n", true}, {"X-Mozilla-Status: 0000\r\n", false}};
  for (const Case& c : cases) {
    const QByteArray file = QByteArray(c.header) + latin1Message("Unread file");
    EXPECT_EQ(ExchangeContent::fileSaysRead(file), c.read) << c.header;
  }
  ASSERT_TRUE(account->ImportData(QByteArray("Status: O\r\n") + latin1Message("Unread file"), projects));
  const QJsonObject inProjects = itemsOf("AAMkProjects");
  ASSERT_EQ(inProjects.size(), 1);
  const QJsonObject item = inProjects.begin().value().toObject();
  EXPECT_EQ(item.value(QStringLiteral("messageFlags")).toInt(), 0);
  EXPECT_FALSE(item.value(QStringLiteral("read")).toBool());
}

// Empty data, a message in no folder and a folder not on the server make no request; an item the
// server no longer has gives no source.
TEST_F(ExchangeContentTest, NothingIsAskedWithoutDataOrItemAndAGoneItemGivesNoSource) {
  const qsizetype creates = requests("CreateItem"), gets = requests("GetItem");
  EXPECT_FALSE(account->ImportData(QByteArray(), projects));
  const LightModelPtr loose = LightModel::initWithAccount(account);
  Error e;
  EXPECT_FALSE(account->FetchRfcData(loose, &e));
  EXPECT_TRUE(e);
  EXPECT_EQ(requests("CreateItem"), creates);
  EXPECT_EQ(requests("GetItem"), gets);

  const LightModelPtr message = storedThenGone("AAMkGone", "Soon gone");
  ASSERT_TRUE(message);
  e = {};
  EXPECT_FALSE(account->FetchRfcData(message, &e));
  EXPECT_TRUE(e);
}

// "Download attachments" on an Exchange message: its files are written from the server's bytes
// (the binary attachment byte for byte); a second click while the first download is on its way
// downloads nothing.
TEST_F(ExchangeContentTest, AttachmentsAreWrittenFromTheServersBytesAndTwoClicksMakeOneDownload) {
  const QByteArray delivered = latin1Message("With a blob");
  control("deliver", {{"id", "AAMkBlob"}, {"subject", "With a blob"}, {"mime64", QString::fromLatin1(delivered.toBase64())}});
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const LightModelPtr message = bySubject(inbox, QStringLiteral("With a blob"));
  ASSERT_TRUE(message);
  QByteArray binary;
  for (int i = 0; i < 4096; ++i) binary.append(char((i * 37 + 11) & 0xff));

  ASSERT_FALSE(control("hold", {{"op", "GetItem"}}).isEmpty());
  const qsizetype gets = requests("GetItem");
  auto first = std::async(std::launch::async, [&] { return account->FetchAttachments(message); });
  const QDeadlineTimer deadline(20000);
  const auto held = [&] {
    return control("snapshot", {}).value(QStringLiteral("log")).toArray().contains(QJsonValue(QStringLiteral("held GetItem")));
  };
  while (!held() && !deadline.hasExpired()) QThread::msleep(50);
  ASSERT_FALSE(deadline.hasExpired()) << "the first download never reached the server";
  Error e;
  EXPECT_FALSE(account->FetchAttachments(message, &e)) << "a second download ran at once";
  EXPECT_FALSE(e) << "the second click is no failure";
  ASSERT_FALSE(control("release", {{"op", "GetItem"}}).isEmpty());
  ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_EQ(requests("GetItem") - gets, 1) << "one download";

  EXPECT_EQ(attachmentFile(message, QStringLiteral("blob.bin")), binary);
}

// An account that does not download bodies stores the message without one; the body fetch (what
// the background prefetch asks for) brings its plain body, excerpt and part lists from the server,
// the binary attachment's file with the server's bytes.
TEST_F(ExchangeContentTest, ABodyLeftOnTheServerIsFetchedAndStoredWithItsParts) {
  account->updateSettings([](AccountSettings& s) { s.downloadBody = false; });
  const QByteArray delivered = latin1Message("Body later");
  control("deliver", {{"id", "AAMkLater"}, {"subject", "Body later"}, {"mime64", QString::fromLatin1(delivered.toBase64())}});
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const LightModelPtr message = bySubject(inbox, QStringLiteral("Body later"));
  ASSERT_TRUE(message);
  ASSERT_EQ(message->excerptLoaded(), 0) << "stored without its body";
  const MessageStorePtr store = account->messages();
  ASSERT_TRUE(store);

  const qsizetype gets = requests("GetItem");
  Error e;
  ASSERT_TRUE(account->FetchBody(message, &e)) << e.description.toStdString();
  EXPECT_EQ(requests("GetItem") - gets, 1);
  EXPECT_EQ(message->excerptLoaded(), 1);
  const auto bodies = store->details().ExtendBodiesForRowid(*message);
  ASSERT_TRUE(bodies && bodies->plainBody);
  EXPECT_TRUE(bodies->plainBody->contains(QString::fromUtf8("Caf\u00e9, cr\u00e8me br\u00fbl\u00e9e"))) << bodies->plainBody->toStdString();
  QByteArray binary;
  for (int i = 0; i < 4096; ++i) binary.append(char((i * 37 + 11) & 0xff));
  EXPECT_EQ(attachmentFile(message, QStringLiteral("blob.bin")), binary);

  // Gone from the server: no body, a reason, and the message still without one.
  const LightModelPtr gone = storedThenGone("AAMkLaterGone", "Gone later");
  ASSERT_TRUE(gone);
  e = {};
  EXPECT_FALSE(account->FetchBody(gone, &e));
  EXPECT_TRUE(e);
  EXPECT_EQ(gone->excerptLoaded(), 0);
}

// A message with a 10 MB attachment (the answer far beyond what is held in memory): the
// download writes the file byte for byte, and the file opens with the server's bytes.
TEST_F(ExchangeContentTest, ATenMegabyteAttachmentIsWrittenWholeAndOpens) {
  const qint64 size = 10ll * 1024 * 1024;
  const QJsonObject delivered = control("deliver", {{"id", "AAMkLarge"}, {"subject", "Ten megabytes"}, {"attachment", size}});
  const QByteArray sha = delivered.value(QStringLiteral("sha256")).toString().toLatin1();
  ASSERT_FALSE(sha.isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const LightModelPtr message = bySubject(inbox, QStringLiteral("Ten megabytes"));
  ASSERT_TRUE(message);
  Error e;
  ASSERT_TRUE(account->FetchAttachments(message, &e)) << e.description.toStdString();
  const QByteArray file = attachmentFile(message, QStringLiteral("archive.bin"));
  EXPECT_EQ(file.size(), size);
  EXPECT_EQ(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex(), sha) << "the file's bytes are the server's";
}

// A transfer's Exchange ends: the reader hands on each item's bytes as the server keeps them; the
// writer stores each as an item of the target, and after an answer lost on the way the rerun of
// what was not confirmed looks in the target first: every message there once, with its bytes.
TEST_F(ExchangeContentTest, ATransferCarriesTheBytesAndARerunAfterALostAnswerLeavesOneCopyOfEach) {
  ASSERT_FALSE(control("bulk", {{"folder", "AAMkInbox"}, {"count", 24}}).isEmpty());
  const QByteArray latin = latin1Message("Latin transfer");
  control("deliver", {{"id", "AAMkLatinT"}, {"subject", "Latin transfer"}, {"mime64", QString::fromLatin1(latin.toBase64())}});
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  QList<LightModelPtr> records = inbox->Messages();
  ASSERT_EQ(records.size(), 3 + 24 + 1);
  QList<qint64> uids;
  for (const LightModelPtr& r : records) uids << r->UidForFolderId(inbox->rowid());
  const auto set = std::make_shared<OpFoldersMessages>(inbox, records, uids);
  QList<TransferItem> items;
  for (qsizetype i = 0; i < records.size(); ++i) items << TransferItem{set, uids[i], records[i], {}};
  const auto op = std::make_shared<OpModel>(kOpTypeClone, inbox, projects, 0);

  QList<TransferItem> read;
  const qsizetype gets = requests("GetItem");
  ExchangeTransferReader reader;
  const Error readError = reader.Read(account, op, items, [&](TransferItem&& item) {
    read << std::move(item);
    return true;
  });
  ASSERT_FALSE(readError) << readError.description.toStdString();
  ASSERT_EQ(read.size(), items.size());
  QHash<QString, QByteArray> bytesById;  // Message-ID -> the bytes read
  for (const TransferItem& item : read) {
    EXPECT_EQ(item.raw, sourceOnServer(account->index().itemIdFor(item.uid))) << item.record->subjectString().toStdString();
    bytesById.insert(QLatin1Char('<') + item.record->messageId() + QLatin1Char('>'), item.raw);
  }
  EXPECT_TRUE(std::any_of(read.cbegin(), read.cend(), [&](const TransferItem& i) { return i.raw == latin; }));
  EXPECT_EQ(requests("GetItem") - gets, (items.size() + 9) / 10) << "ten items a request";

  // The third CreateItem is carried out and its answer lost.
  ASSERT_FALSE(control("drop_reply", {{"op", "CreateItem"}, {"after", 2}}).isEmpty());
  QSet<qint64> stored;
  ExchangeTransferWriter writer;
  const auto write = [&](const QList<TransferItem>& list, bool lookFirst) {
    qsizetype at = 0;
    return writer.Write(account, op, [&]() -> std::optional<TransferItem> {
      if (at >= list.size()) return std::nullopt;
      return list[at++];
    }, [&](const TransferItem& item) { stored.insert(item.uid); }, lookFirst);
  };
  EXPECT_TRUE(write(read, false)) << "a lost answer fails the run";
  EXPECT_EQ(stored.size(), 2) << "only what the server named counts as stored";
  QList<TransferItem> rest;
  for (const TransferItem& item : read)
    if (!stored.contains(item.uid)) rest << item;
  const Error again = write(rest, true);
  ASSERT_FALSE(again) << again.description.toStdString() << "\n" << server.log().mid(server.log().size() - 12).join(u'\n').toStdString();
  EXPECT_EQ(stored.size(), read.size());

  const QJsonObject inProjects = itemsOf("AAMkProjects");
  EXPECT_EQ(inProjects.size(), read.size()) << "each message once in the target";
  QSet<QString> seen;
  for (auto it = inProjects.begin(); it != inProjects.end(); ++it) {
    const QString mid = it.value().toObject().value(QStringLiteral("messageId")).toString();
    EXPECT_FALSE(seen.contains(mid)) << mid.toStdString();
    seen.insert(mid);
    EXPECT_EQ(sourceOnServer(it.key()), bytesById.value(mid)) << mid.toStdString();
    EXPECT_EQ(it.value().toObject().value(QStringLiteral("messageFlags")).toInt(), 1);
  }
}

}  // namespace
}  // namespace skylark
