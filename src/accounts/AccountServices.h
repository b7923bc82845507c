// What the account layer needs of the running program: the secret store, the user defaults, the
// data folder, the preferences it reads, alerts, notifications and the seams to subsystems that
// come later (connections, palettes, pictures, addresses, operation history, outbox). The program
// installs the real ones; tests install their own. Every seam has a null form that does nothing.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "platform/foundation/Notification.h"

namespace skylark {

class SecretStore;
class UserDefaults;
class AccountModel;
class AddressModel;
class GroupModel;
class Clock;
class StoreOutbox;
class StoreSenders;
class SharedData;

// Starts and stops an account's server work; the connection subsystem implements it.
class ConnectionStarter {
 public:
  virtual ~ConnectionStarter() = default;
  virtual void LoadConnection(const std::shared_ptr<AccountModel>& /*account*/) {}
  virtual void StartPoolTimer(const std::shared_ptr<AccountModel>& /*account*/) {}
  virtual void StopPoolTimer(const std::shared_ptr<AccountModel>& /*account*/) {}
  // Stops everything the account runs on servers (pool, IDLE, timers), waiting for it.
  virtual void Stop(const std::shared_ptr<AccountModel>& /*account*/) {}
  virtual bool eventsRunning(const AccountModel& /*account*/) const { return false; }
};

// The folder colour palettes and the custom label colour.
class PaletteSource {
 public:
  virtual ~PaletteSource() = default;
  // The colours of palette `code`; empty when there is no such palette.
  virtual QList<QColor> GetColorTheme(qint64 /*code*/) const { return {}; }
  virtual QColor customColor() const { return QColor(0x4a, 0x90, 0xe2); }
  virtual QColor excerptColor() const { return QColor(0x8e, 0x8e, 0x93); }
};

// The built-in account pictures.
class PictureLibrary {
 public:
  virtual ~PictureLibrary() = default;
  virtual QImage RandomIcon() const;  // a plain coloured square by default
  virtual QImage AllIcon() const;
};

// The local address store.
class AddressSink {
 public:
  virtual ~AddressSink() = default;
  virtual void ImportAddress(const QString& /*mail*/, const QString& /*name*/, const QString& /*accountMail*/) {}
  // Every entry and every group, in the store's own order (for the extensions' files).
  virtual QList<std::shared_ptr<AddressModel>> addresses() const { return {}; }
  virtual QList<std::shared_ptr<GroupModel>> groups() const { return {}; }
};

// The operation history and the outbox, for the redo timer and a network that comes back.
class RedoSink {
 public:
  virtual ~RedoSink() = default;
  virtual void RedoDraft(const std::shared_ptr<AccountModel>& /*account*/) {}
  virtual void RedoSend(const std::shared_ptr<AccountModel>& /*account*/) {}
  virtual void RedoOperations(const std::shared_ptr<AccountModel>& /*account*/) {}
  // The network came back: what waited for it (a send that failed on the way) goes now, without
  // waiting for its next due time.
  virtual void NetworkReturned(const std::shared_ptr<AccountModel>& /*account*/) {}
  // The account's connections came up (its pool and back end exist): what waited to ask its
  // servers (the outbox's copies in Sent and searches there) may go now.
  virtual void ConnectionsStarted(const std::shared_ptr<AccountModel>& /*account*/) {}
};

// The preferences the account layer reads, at the moment of use.
class AccountPreferences {
 public:
  virtual ~AccountPreferences() = default;
  // By default the preference store of Logic::sharedLogic(), or its defaults while there is none.
  virtual bool PrefShowAccountName() const;
  virtual bool PrefUseAllInboxAccount() const;
  virtual bool PrefUseCreateTodos() const;
  virtual bool PrefShowHidedFolders() const;
  virtual QString SavedAccount() const;
};

struct AccountServices {
  std::shared_ptr<SecretStore> secrets;        // the program's: SecretStore::create(General)
  UserDefaults* defaults = nullptr;            // the program's user defaults when none
  QString dataRoot;                            // the data folder; DataFolder::root() when empty
  QString generalFolder;                       // its General; DataFolder's when empty
  QString sharedDataFolder;                    // the extensions' exchange folder; <dataRoot>/SharedData when empty
  // The writer of the extensions' files in that folder (the root's one). None: nothing is written.
  std::shared_ptr<SharedData> sharedData;
  bool safeMode = false;
  std::shared_ptr<Clock> clock;                // timers' clock; the system clock when empty
  std::shared_ptr<AccountPreferences> preferences;
  std::shared_ptr<ConnectionStarter> connections;
  std::shared_ptr<PaletteSource> palettes;
  std::shared_ptr<PictureLibrary> pictures;
  std::shared_ptr<AddressSink> addresses;
  std::shared_ptr<RedoSink> redo;
  // The outbox as each account's intake sees it: a Sent or Drafts copy that arrives by sync is
  // matched to its local message by Message-ID. None: such copies match nothing.
  std::shared_ptr<StoreOutbox> outbox;
  // The address store's sender ids for each account's intake. None: records keep id 0.
  std::shared_ptr<StoreSenders> senders;
  // An alert for the user; by default the shared logger's, shown later on the main thread.
  std::function<void(const QString&)> postError;
  // By default Logic::sharedLogic()->PostNotification, else nothing.
  std::function<void(const Notification&)> post;

  // The installed services, every missing member filled with its default.
  static std::shared_ptr<const AccountServices> shared();
  static void install(const InstallKey& key, AccountServices services);
  static void reset(const InstallKey& key);  // back to the program's defaults

  // Convenience readers of shared().
  static UserDefaults& userDefaults();
  static QString root();
  static QString general();
  static void alert(const QString& text);
  static void notify(const Notification& notification);
  static std::shared_ptr<SharedData> extensionFiles();  // shared()->sharedData; may be null
};

// Notification names of the account layer.
inline const QString kAddedAccount = QStringLiteral("addedAccount");
inline const QString kUpdatedAccount = QStringLiteral("updatedAccount");
inline const QString kRemovedAccount = QStringLiteral("removedAccount");
inline const QString kFoldersUpdated = QStringLiteral("foldersUpdated");
inline const QString kEnabledDisabledAccount = QStringLiteral("enabledDisabledAccount");
inline const QString kErrorAccount = QStringLiteral("errorAccount");
inline const QString kNoErrorAccount = QStringLiteral("noerrorAccount");
inline const QString kInternetUp = QStringLiteral("INTERNETUP");
inline const QString kInternetDown = QStringLiteral("INTERNETDOWN");
inline const QString kHideErrorMessage = QStringLiteral("hideErrorMessage");
inline const QString kShowErrorMessage = QStringLiteral("showErrorMessage");

}  // namespace skylark
