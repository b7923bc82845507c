// An account that holds only its store, its folders in memory and its settings: for tools,
// benchmarks and tests that need an account's store without the account subsystem. Once given its
// message operations it answers detail loads and stores folder maps through them.
#pragma once

#include <QMap>

#include <mutex>

#include "store/AccountStore.h"
#include "store/MessageStore.h"
#include "store/MessageThreading.h"
#include "store/StoreAccount.h"

namespace skylark {

class StandaloneStoreAccount : public StoreAccount, public std::enable_shared_from_this<StandaloneStoreAccount> {
 public:
  struct Settings {
    QString mail = QStringLiteral("user@example.com");
    qint64 rowid = 1;
    qint64 bunch = 50000;
    qint64 keyProvider = 10;  // a generic IMAP account
    bool subjectThreading = false;
    bool senderDate = false;
    UserDefaults* defaults = nullptr;  // the program's when none
  };
  // The account with its store made (not opened: call store()->InitDb(path)).
  static std::shared_ptr<StandaloneStoreAccount> create(Settings settings, DiskQueue* diskQueue = nullptr);

  const AccountStorePtr& store() const { return store_; }
  QList<FolderPtr> folders() const;
  // Read at every use, so a test may change the kind of account between steps (the shard size
  // only matters before the store opens).
  Settings& settings() { return settings_; }
  // A new, unopened store for the account, as after a restart; the folders are forgotten.
  const AccountStorePtr& renewStore(DiskQueue* diskQueue = nullptr);
  // The message operations of the current store (none: detail loads find nothing).
  void setMessages(std::shared_ptr<MessageStore> messages);
  const std::shared_ptr<MessageStore>& messages() const { return messages_; }

  // ---- StoreAccount ----
  qint64 bunchForDb() const override { return settings_.bunch; }
  void AddAccFolder(const FolderPtr& folder) override;
  FolderPtr isFolderPresentName(const QString& name) override;
  bool PrefUseSubjThreading() const override { return settings_.subjectThreading; }
  bool PrefUseSenderdate() const override { return settings_.senderDate; }
  UserDefaults& userDefaults() override;

  // ---- FolderAccount ----
  qint64 rowid() const override { return settings_.rowid; }
  QString mail() const override { return settings_.mail; }
  bool isAll() const override { return false; }
  bool isExchange() const override { return settings_.keyProvider >= 200 && settings_.keyProvider <= 299; }
  qint64 keyProvider() const override { return settings_.keyProvider; }
  QString imapRootVar() const override { return {}; }
  QString pathDelimiter() const override { return QStringLiteral("/"); }
  bool autoMapping() const override { return false; }
  qint64 colorTheme() const override { return 0; }
  QColor colorCustomForCustomTheme() const override { return {}; }
  QImage profileIcon() const override { return {}; }
  FolderPtr GetStandardFolder(qint64 code) override;
  FolderPtr isFolderPresentUniqueId(const QString& uniqueIdx) override;
  bool UpdateFolderDb(const FolderPtr& folder) override;
  bool UpdateMessageForFolderUid(const LightModelPtr& record) override;
  bool UpdateMessagesForFolderUid(const QList<LightModelPtr>& records) override;
  void UpdateOnlineCount(qint64) override {}
  void UpdateLocalCount(qint64) override {}

  // ---- ModelAccount ----
  bool downloadAttachments() const override { return false; }
  FolderPtr isFolderPresentId(qint64 folderRowid) override;
  LightModelPtr LightMessageForRowId(qint64 rowid) override { return store_->index().LightMessageForRowId(rowid); }
  QList<LightModelPtr> LightMessagesByThreadId(qint64 threadid) override { return store_->index().LightMessagesByThreadId(threadid); }
  QList<LightModelPtr> ThreadMembersOf(qint64 threadid) override {
    return messages_ ? messages_->threading().members().Members(threadid) : QList<LightModelPtr>{};
  }
  ThreadDictionary& threadDict() override { return store_->threadDict(); }
  ViewStateDictionary& expandDict() override { return expand_; }
  ViewStateDictionary& showHideDict() override { return showHide_; }
  std::optional<PartialDetail> ExtendPartialMessageForRowid(const LightModel& lm) override;
  std::optional<PartialDetail> LoadedPartialMessageForRowid(const LightModel& lm) override;
  std::optional<FullDetail> LoadedFullMessageForRowid(const LightModel& lm) override;
  std::optional<QList<AttachmentPtr>> LoadedAttachmentsMessageForRowid(const LightModel& lm) override;
  FullDetail ExtendFullMessageForRowid(const LightModel& lm) override;
  std::optional<BodyDetail> ExtendBodiesForRowid(const LightModel& lm) override;
  std::optional<QList<AttachmentPtr>> ExtendAttachmentsMessageForRowid(const LightModel& lm) override;
  std::optional<QString> ExtendRfcForRowid(qint64 rowid) override;
  std::optional<QByteArray> DataBasicForLm(const LightModelPtr&) override { return std::nullopt; }
  std::optional<QByteArray> GetRfcLm(const LightModel&) override { return std::nullopt; }

 private:
  explicit StandaloneStoreAccount(Settings settings) : settings_(std::move(settings)) {}

  Settings settings_;
  AccountStorePtr store_;
  std::shared_ptr<MessageStore> messages_;
  mutable std::mutex mutex_;
  QMap<qint64, FolderPtr> folders_;   // by row id
  QMap<qint64, FolderPtr> standard_;  // by code
  QList<FolderPtr> unstored_;         // folders whose insert failed (no row id)
  ViewStateDictionary expand_, showHide_;
};

}  // namespace skylark
