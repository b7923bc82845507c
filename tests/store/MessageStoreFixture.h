// A real account store in a temporary folder with a small fake account, and helpers that make
// message records and read the store's tables back, for the message-operation tests.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "store/AccountStore.h"
#include "store/DetailLoader.h"
#include "store/MessageIntake.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"
#include "store/MessageThreading.h"
#include "platform/foundation/SafePath.h"
#include "store/StandaloneStoreAccount.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark::testing {

class MessageStoreTest : public ::testing::Test {
 public:
  QTemporaryDir dir;
  std::shared_ptr<StandaloneStoreAccount> account = StandaloneStoreAccount::create(testSettings());
  AccountStorePtr store;
  MessageStorePtr messages;
  FolderPtr inbox, archive;

  // The folder the store opens in; the temporary one unless a test names one (a test whose child
  // process must find the same files).
  QString root;
  QString folderPath() const { return root.isEmpty() ? dir.path() : root; }
  QString attachDir() const { return folderPath() + QStringLiteral("/AttachmentsNg"); }
  static StandaloneStoreAccount::Settings testSettings() {
    StandaloneStoreAccount::Settings s;
    s.mail = QStringLiteral("me@example.com");
    s.keyProvider = 10;  // IMAP
    return s;
  }

  void SetUp() override { open(); }
  void TearDown() override { close(); }

  // Opens (or opens again, as after a restart) the store in the same folder.
  void open(MessageStoreSetup setup = {}) {
    store = account->renewStore();
    ASSERT_TRUE(store->InitDb(folderPath()).ok());
    setup.attachDir = attachDir();
    messages = MessageStore::create(store, std::move(setup));
    account->setMessages(messages);
    inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
    archive = folder(QStringLiteral("Archive"), kFolderArchive);
  }
  void close() {
    if (store) EXPECT_TRUE(store->CloseDb().ok());
    account->setMessages(nullptr);
    messages.reset();
    store.reset();
  }
  void restart(MessageStoreSetup setup = {}) {
    close();
    open(std::move(setup));
    store->PostLoad(true);
  }

  FolderPtr folder(const QString& name, qint64 code) {
    if (FolderPtr known = account->isFolderPresentName(name)) return known;
    const DbRows rows = store->dbData()->Select(QStringLiteral("select rowid, * from Folder where name = ?"), {name});
    FolderPtr f;
    if (!rows.isEmpty()) {
      f = FolderModel::initFolder(rows.first(), account);
    } else {
      f = FolderModel::init();
      f->setAcc(account);
      f->setName(name);
      f->setStandardFolderid(code);
      f = store->folders().AddFolder(f);
    }
    account->AddAccFolder(f);
    return f;
  }

  LightModelPtr message(const QString& messageId, const QString& date, const QString& subject = QStringLiteral("Hello"),
                        const QStringList& references = {}, const QStringList& inReplyTo = {},
                        const QString& from = QStringLiteral("ann@example.org"), qint64 uid = 1) {
    LightModelPtr r = LightModel::initWithAccount(account);
    DetailPtr d = LightModelExtension::initWithLightModel(r);
    d->fullLoaded.store(true);
    r->set_realExt(d);
    const QDateTime when = QDateTime::fromString(date, Qt::ISODate);
    d->messageId.set(messageId);
    d->_subject.set(subject);
    d->senderDatey.set(when);
    d->rcvDatey.set(when);
    r->setSenderDate(when);
    d->reference.set(references);
    d->inReplyTo.set(inReplyTo);
    d->addr.set(AddressModel::initWithMailName(from, QStringLiteral("Sender")));
    d->tempUid.store(uid);
    return r;
  }

  MessageIntake::Result add(const QList<LightModelPtr>& records, const FolderPtr& f = nullptr, bool unload = true) {
    return messages->intake().AddMessagesDb(records, f ? f : inbox, unload);
  }

  // Rows of every shard of a set, or of a Data.db table.
  DbRows all(const DbMultiPtr& set, const QString& columns = QStringLiteral("*")) {
    if (set == store->dbMultiSearch()) store->search().Flush();  // search rows queued by the intake
    return set->SelectAll(QStringLiteral("select %1 from %2").arg(columns, set->name()));
  }
  DbRows data(const QString& statement, const QVariantList& args = {}) { return store->dbData()->Select(statement, args); }
  qint64 dataCount(const QString& table) {
    return data(QStringLiteral("select count(*) as n from %1").arg(table)).value(0).value(QStringLiteral("n")).toLongLong();
  }
  // One column of a message's row.
  QVariant messageColumn(qint64 rowid, const QString& column) {
    const auto rows = store->dbMultiMessage()->Select(QStringLiteral("select %1 from Message where idx = ?").arg(column),
                                                      {rowid}, rowid);
    return rows && rows->size() == 1 ? rows->first().value(column) : QVariant();
  }
  qint64 rowidOf(const QString& messageId) { return messages->intake().GetRowIdForMessageId(messageId); }
};

}  // namespace skylark::testing
