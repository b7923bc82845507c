// The application context the core layers reach through `Logic::sharedLogic()`: the preference
// store and the few services of the controllers it calls. The application controller implements it.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

#include "core/AppShell.h"
#include "core/LockedValue.h"
#include "core/MainMenu.h"
#include "platform/foundation/Notification.h"

namespace skylark {

class PreferenceModel;
class SerialQueue;

// The list of message-list themes, as the preference store uses it.
class ThemeList {
 public:
  virtual ~ThemeList() = default;
  // Selects the theme with this code and keeps it as the theme in force; unknown codes do nothing.
  virtual void SelectTheme(qint64 code) = 0;
  virtual bool hasSelectedTheme() const = 0;
  virtual qint64 selectedThemeCode() const = 0;  // enumValuex of the selected theme
  virtual qint64 GetSelectedThemeValue() const = 0;  // the code in force
  virtual qint64 GetSelectedThemeRoundCorner() const = 0;  // 0 when none is selected
  virtual QString selectedThemeName() const = 0;  // "" when none is selected
};

// The spam-filter bridge; it does nothing while disabled.
class SpamFilter {
 public:
  virtual ~SpamFilter() = default;
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool value) = 0;
  virtual void ActivateSpamSieve() = 0;
  virtual void DeActivateSpamSieve() = 0;
  // The filter's score of one message's raw text; 0 while the filter is off. Blocks for the answer.
  virtual qint64 getScoreForMessage(const QByteArray& /*rawMessage*/) { return 0; }
  // Trains the filter with the raw texts of messages as good mail or as spam; nothing while off.
  virtual void addToGoodMessages(const QList<QByteArray>& /*rawMessages*/) {}
  virtual void addToSpamMessages(const QList<QByteArray>& /*rawMessages*/) {}
};

// One account of the registry, including the All Accounts aggregate.
class AccountEntry {
 public:
  virtual ~AccountEntry() = default;
  virtual void setEnabled(bool value) = 0;
  virtual bool isEqualToAccount(const AccountEntry& other) const = 0;
  // Starts the account's draft-retry timer when it has none.
  virtual void StartUpdate() = 0;
};

class AccountRegistry {
 public:
  virtual ~AccountRegistry() = default;
  virtual std::shared_ptr<AccountEntry> GetSpecialAllAccount() const = 0;  // null when none
  virtual std::shared_ptr<AccountEntry> selectedAccount() const = 0;       // the last selected
  virtual void selectNotAllInbox() = 0;
  // Enabled accounts, without the aggregate and local accounts, in the registry's order.
  virtual QList<std::shared_ptr<AccountEntry>> RealAccounts() const = 0;
};

// The sender-avatar source's in-memory cache.
class AvatarCache {
 public:
  virtual ~AvatarCache() = default;
  virtual void CleanCaches() = 0;
};

class Logic {
 public:
  virtual ~Logic() = default;

  // The one application context; null until the application controller has installed itself.
  static std::shared_ptr<Logic> sharedLogic();
  static void setSharedLogic(const InstallKey& key, std::shared_ptr<Logic> logic);

  std::shared_ptr<PreferenceModel> prefs() const { return prefs_.get(); }
  void setPrefs(std::shared_ptr<PreferenceModel> prefs) { prefs_.set(std::move(prefs)); }

  // The folder General of the data folder.
  virtual QString basexGeneric() const;
  // 0 for the oldest supported systems up to 3 for current ones; only 3 and above count as
  // modern (translucent windows, the flat bar).
  virtual qint64 OSXVERSION() const { return 3; }

  // Posts on the default notification centre from a step queued on the main queue; returns at once.
  virtual void PostNotification(Notification notification);
  // Announces a new layout ("standardFolderTableLayout") and refreshes the selected folder's list.
  virtual void ChangedThemeLayout();
  virtual void HideShowAccountBar(bool visible);
  virtual void HideShowFolderView();
  virtual void HideShowBodyView();
  // Refreshes the Dock badge from the unread counts.
  virtual void Dock() {}

  // The services below are absent (null) until their subsystems exist.
  virtual std::shared_ptr<AppShell> app() const;  // never null: a shell that does nothing by default
  virtual std::shared_ptr<MainMenu> mainMenu() const { return nullptr; }
  virtual std::shared_ptr<ThemeList> MakeThemeController() const { return nullptr; }
  virtual std::shared_ptr<SpamFilter> sharedSpam() const { return nullptr; }
  virtual std::shared_ptr<AccountRegistry> accountsControllerx() const { return nullptr; }
  virtual std::shared_ptr<AvatarCache> sharedIconProxy() const { return nullptr; }

 protected:
  std::shared_ptr<SerialQueue> layoutQueue() const;

 private:
  LockedValue<std::shared_ptr<PreferenceModel>> prefs_;
  mutable std::mutex layoutMutex_;
  mutable std::shared_ptr<SerialQueue> layoutQueue_;
};

// Notification names the layout calls post.
inline const QString kStandardFolderTableLayoutNotification = QStringLiteral("standardFolderTableLayout");
inline const QString kHideShowAccountBarNotification = QStringLiteral("hideshowAccountBar");
inline const QString kHideShowFolderViewNotification = QStringLiteral("hideShowFolderView");
inline const QString kHideShowBodyViewNotification = QStringLiteral("hideShowBodyView");

}  // namespace skylark
