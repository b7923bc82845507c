// What folders need of their neighbours: the owning account (the account subsystem implements
// FolderAccount) and the application side (selection, registry, outbox, list, colours, preferences).
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QColor>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace skylark {

class FolderModel;
class LightModel;

// The account that owns a folder, as the folder sees it.
class FolderAccount {
 public:
  virtual ~FolderAccount() = default;

  virtual qint64 rowid() const = 0;            // 0 for the All Accounts aggregate
  virtual QString mail() const = 0;            // "" when it has none
  virtual bool isAll() const = 0;
  virtual bool isExchange() const = 0;
  virtual qint64 keyProvider() const = 0;      // 0 Gmail, 1 iCloud, 2 Yahoo, 3 AOL, 10 generic…
  virtual QString imapRootVar() const = 0;     // namespace prefix, "" when none
  virtual QString pathDelimiter() const = 0;   // "/" by default
  virtual bool autoMapping() const = 0;        // detection may assign folder codes from names
  virtual qint64 colorTheme() const = 0;       // 9 is the custom theme
  virtual QColor colorCustomForCustomTheme() const = 0;
  virtual QImage profileIcon() const = 0;

  // The enabled folder that carries the code, or null.
  virtual std::shared_ptr<FolderModel> GetStandardFolder(qint64 code) = 0;
  // Exchange: the folder whose uniqueIdx equals the id, or null.
  virtual std::shared_ptr<FolderModel> isFolderPresentUniqueId(const QString& uniqueIdx) = 0;
  // Writes the folder's stored columns and settings; false when that failed (logged by the store).
  virtual bool UpdateFolderDb(const std::shared_ptr<FolderModel>& folder) = 0;
  // Stores a message's folder map; false when that failed (logged by the store).
  virtual bool UpdateMessageForFolderUid(const std::shared_ptr<LightModel>& record) = 0;
  // The same for several records; a store writes them together (one transaction per file). False
  // when any failed. Without a store of its own, one at a time.
  virtual bool UpdateMessagesForFolderUid(const QList<std::shared_ptr<LightModel>>& records) {
    bool all = true;
    for (const auto& record : records) all = UpdateMessageForFolderUid(record) && all;
    return all;
  }
  virtual void UpdateOnlineCount(qint64 difference) = 0;
  virtual void UpdateLocalCount(qint64 difference) = 0;
};

// The application side. Every call has a harmless default, so folders work (headless, in tests,
// before the controller exists) with nothing installed.
class FolderServices {
 public:
  virtual ~FolderServices() = default;

  // The installed services; a do-nothing instance until setShared.
  static std::shared_ptr<FolderServices> shared();
  static void setShared(const InstallKey& key, std::shared_ptr<FolderServices> services);

  // Selection (application controller): the selected folder as seen from the account.
  virtual std::shared_ptr<FolderModel> GetRealSelectedFolderForAccount(const std::shared_ptr<FolderAccount>&) { return {}; }
  virtual std::shared_ptr<FolderModel> FolderForRowIdAccId(qint64 /*rowid*/, qint64 /*accId*/) { return {}; }
  virtual void Dock() {}

  // Account registry.
  virtual std::shared_ptr<FolderAccount> GetSpecialAllAccount() { return {}; }
  virtual QList<std::shared_ptr<FolderAccount>> RealAccountsWithLocalPartyUnified() { return {}; }

  // Outbox: the account's local drafts (all accounts for the aggregate), which Drafts lists in
  // place of their server copies, and locally kept sent messages. Any thread, waiting on nothing:
  // counts are taken from whichever thread changed the folder.
  struct LocalDrafts {
    qint64 count = 0;
    QSet<qint64> uidsInDrafts;  // the uids in Drafts of the copies they stand in for
  };
  virtual LocalDrafts LocalDraftsOf(const std::shared_ptr<FolderAccount>&) { return {}; }
  virtual qint64 LocalSentCount(const std::shared_ptr<FolderAccount>&) { return 0; }

  // Message list: take these records' rows out of the list.
  virtual void RemoveLayoutMessages(const QList<std::shared_ptr<LightModel>>&) {}

  // Appearance: the colour table and the named image resources.
  virtual QColor iconColor() { return QColor(0x6d, 0x6d, 0x72); }
  virtual QColor whiteColor() { return QColor(Qt::white); }
  virtual QImage imageNamed(const QString& name);  // the program's resources, null when missing

  // Preferences read at the moment of use: the preference store of Logic::sharedLogic(), or the
  // stores' defaults while there is none.
  virtual bool PrefUseThreads();
  virtual bool PrefUseSingleMessageInSearch();
  virtual bool PrefUseThreadsInSentDraft();
  virtual bool PrefUseInboxCount();
  virtual bool PrefUseCountAll();
  virtual bool PrefUseArrangeFolder();
};

}  // namespace skylark
