// The announcement of one new message: a desktop notification with the sender, the subject and
// the excerpt, a sound, the plug-ins' notify hook and the menu-bar item. The desktop side, the
// sound player, the plug-ins and the avatars are ports the program fills; each has a form that
// does nothing, so the account layer runs headless.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "accounts/NotificationSounds.h"

namespace skylark {

class AccountModel;
class LightModel;
class SpamFilter;
class SpamMover;

// One notification as it is handed to the desktop. Texts are plain; the centre escapes them
// where it sends markup.
struct UserNotification {
  static inline const QString kMessageIdKey = QStringLiteral("messageid");

  QString title;
  QString informativeText;
  // "idx" (the message's row id), "accid" (the account's) and "messageid" (its Message-ID): row
  // ids start again after a rebuild, so an activation acts only when both still agree.
  QVariantMap userInfo;
  bool hasActionButton = true;
  bool hasReplyField = false;  // the setting replies: answered in the notification where possible
  QString actionTitle;
  QString soundName;         // "default" for the desktop's new-mail sound, else empty (no sound)
  QImage contentImage;       // the sender's avatar, 48 x 48, or none
};

// A notification of ours the desktop still shows.
struct DeliveredNotification {
  uint id = 0;
  QVariantMap userInfo;  // as delivered
};

// The desktop's notification service; this base delivers nothing and shows nothing (no desktop).
class UserNotificationCenter {
 public:
  virtual ~UserNotificationCenter() = default;
  virtual void deliver(const UserNotification& /*notification*/) {}
  virtual QList<DeliveredNotification> delivered() const { return {}; }
  // Takes the notification off the screen.
  virtual void withdraw(uint /*id*/) {}
};

// The plug-ins' notify hook, the menu-bar item and the avatar source.
// The sender as the notification read it: the one read of the message's address record, handed
// on so that nobody after the notifier reads the record again on its thread.
struct NewMailSender {
  QString name;     // as the notification's title shows it
  QString address;  // empty when the record has none
};

class NewMailHooks {
 public:
  virtual ~NewMailHooks() = default;
  virtual void CallNotify(const std::shared_ptr<LightModel>& /*message*/, const NewMailSender& /*sender*/) {}
  virtual void News() {}
  // The sender's avatar for notifications; a null image for none or the default picture.
  virtual QImage avatarFor(const std::shared_ptr<LightModel>& /*message*/) { return {}; }
};

// The preferences read at the moment of use; by default the preference store of Logic.
class NewMailPreferences {
 public:
  virtual ~NewMailPreferences() = default;
  virtual bool PrefUseSpamSieve() const;
  virtual qint64 PrefNotificationAction() const;
  virtual QString soundName() const;
  virtual bool PrefProfileImages() const;
  virtual bool PrefUseNotificationImages() const;
};

struct NewMailServices {
  std::shared_ptr<UserNotificationCenter> center;
  std::shared_ptr<NotificationSoundPlayer> sounds;
  std::shared_ptr<NewMailHooks> hooks;
  std::shared_ptr<NewMailPreferences> preferences;
  std::shared_ptr<SpamFilter> spam;   // Logic's spam-filter bridge when empty
  std::shared_ptr<SpamMover> mover;   // one that cannot move when empty
  QStringList soundFolders;  // NotificationSounds::defaultFolders of the data folder when empty

  static std::shared_ptr<const NewMailServices> shared();
  static void install(const InstallKey& key, NewMailServices services);
  static void reset(const InstallKey& key);
};

class NewMailNotifier {
 public:
  // Announces one new message of its account. Any thread.
  static void Notify(const std::shared_ptr<AccountModel>& account, const std::shared_ptr<LightModel>& message);

  // What Notify hands to the centre, and the sound it plays itself (empty: none).
  struct Plan {
    UserNotification notification;
    QString ownSound;
    NewMailSender sender;
  };
  static Plan plan(const AccountModel& account, LightModel& message);

  // The button title of a notification-action preference; empty for values without one.
  static QString actionTitle(qint64 action);
  // Texts cut to `max` characters with "…", line ends and control characters made spaces.
  static QString capped(const QString& text, qsizetype max);

  static constexpr qsizetype kLongestTitle = 120;
  static constexpr qsizetype kLongestText = 300;
  static inline const QString kGeneralSettings = QStringLiteral("generalsettings");
  static inline const QString kDefaultSound = QStringLiteral("default");
};

}  // namespace skylark
