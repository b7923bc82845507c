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
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark::testing {

class FakeMessageAccount : public StoreAccount {
 public:
  qint64 provider = 10;  // IMAP
  QString address = QStringLiteral("me@example.com");
  qint64 bunch = 50000;
  bool subjectThreading = false;
  AccountStore* store = nullptr;
  MessageStore* messages = nullptr;
  QMap<qint64, FolderPtr> folders;
  ViewStateDictionary expand, showHide;

  qint64 rowid() const override { return 1; }
  QString mail() const override { return address; }
  bool isAll() const override { return false; }
  bool isExchange() const override { return provider >= 200 && provider < 300; }
  qint64 keyProvider() const override { return provider; }
  QString imapRootVar() const override { return {}; }
  QString pathDelimiter() const override { return QStringLiteral("/"); }
  bool autoMapping() const override { return false; }
  qint64 colorTheme() const override { return 0; }
  QColor colorCustomForCustomTheme() const override { return {}; }
  QImage profileIcon() const override { return {}; }
  FolderPtr GetStandardFolder(qint64 code) override {
    for (const FolderPtr& f : folders) {
      if (f->standardFolderid() == code) return f;
    }
    return nullptr;
  }
  FolderPtr isFolderPresentUniqueId(const QString&) override { return nullptr; }
  bool UpdateFolderDb(const FolderPtr&) override { return true; }
  bool UpdateMessageForFolderUid(const LightModelPtr& r) override { return messages && messages->rows().UpdateMessageForFolderUid(r); }
  void UpdateOnlineCount(qint64) override {}
  void UpdateLocalCount(qint64) override {}
  bool downloadAttachments() const override { return false; }
  FolderPtr isFolderPresentId(qint64 id) override { return folders.value(id); }
  LightModelPtr LightMessageForRowId(qint64 id) override { return store->index().LightMessageForRowId(id); }
  QList<LightModelPtr> LightMessagesByThreadId(qint64 id) override { return store->index().LightMessagesByThreadId(id); }
  ThreadDictionary& threadDict() override { return store->threadDict(); }
  ViewStateDictionary& expandDict() override { return expand; }
  ViewStateDictionary& showHideDict() override { return showHide; }
  std::optional<PartialDetail> ExtendPartialMessageForRowid(const LightModel& lm) override {
    auto p = messages->details().ExtendPartialMessageForRowid(lm);
    return p ? std::optional<PartialDetail>(*p) : std::nullopt;
  }
  FullDetail ExtendFullMessageForRowid(const LightModel& lm) override { return *messages->details().ExtendFullMessageForRowid(lm); }
  std::optional<BodyDetail> ExtendBodiesForRowid(const LightModel& lm) override {
    auto p = messages->details().ExtendBodiesForRowid(lm);
    return p ? std::optional<BodyDetail>(*p) : std::nullopt;
  }
  std::optional<QList<AttachmentPtr>> ExtendAttachmentsMessageForRowid(const LightModel& lm) override {
    auto p = messages->details().ExtendAttachmentsMessageForRowid(lm);
    return p ? std::optional<QList<AttachmentPtr>>(*p) : std::nullopt;
  }
  std::optional<QString> ExtendRfcForRowid(qint64 id) override { return messages->details().ExtendRfcForRowid(id); }
  std::optional<QByteArray> DataBasicForLm(const LightModelPtr&) override { return std::nullopt; }
  std::optional<QByteArray> GetRfcLm(const LightModel&) override { return std::nullopt; }
  qint64 bunchForDb() const override { return bunch; }
  void AddAccFolder(const FolderPtr& f) override {
    if (f && !folders.contains(f->rowid())) folders.insert(f->rowid(), f);
  }
  FolderPtr isFolderPresentName(const QString& name) override {
    for (const FolderPtr& f : folders) {
      if (f->name() == name) return f;
    }
    return nullptr;
  }
  bool PrefUseSubjThreading() const override { return subjectThreading; }
};

class MessageStoreTest : public ::testing::Test {
 public:
  QTemporaryDir dir;
  std::shared_ptr<FakeMessageAccount> account = std::make_shared<FakeMessageAccount>();
  AccountStorePtr store;
  MessageStorePtr messages;
  FolderPtr inbox, archive;

  QString attachDir() const { return dir.path() + QStringLiteral("/AttachmentsNg"); }

  void SetUp() override { open(); }
  void TearDown() override { close(); }

  // Opens (or opens again, as after a restart) the store in the same folder.
  void open(MessageStoreSetup setup = {}) {
    store = AccountStore::create(account);
    account->store = store.get();
    ASSERT_TRUE(store->InitDb(dir.path()).ok());
    setup.attachDir = attachDir();
    messages = MessageStore::create(store, std::move(setup));
    account->messages = messages.get();
    inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
    archive = folder(QStringLiteral("Archive"), kFolderArchive);
  }
  void close() {
    if (store) store->CloseDb();
    account->folders.clear();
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
