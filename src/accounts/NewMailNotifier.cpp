// The new-mail notification, its sound and the hooks after it.
#include "accounts/NewMailNotifier.h"

#include <mutex>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/SpamFiltering.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"

namespace skylark {

namespace {

// Guards the gServices pointer only. The set it points to is const, so a caller copies the
// shared_ptr under the lock and then reads the members without it.
std::mutex gMutex;
std::shared_ptr<const NewMailServices> gServices;

// Looks the preferences up again on each call, so a change of the Logic's preferences takes effect
// at once. Until there is a Logic that has some, one shared default PreferenceModel answers.
std::shared_ptr<PreferenceModel> currentPrefs() {
  if (auto logic = Logic::sharedLogic()) {
    if (auto prefs = logic->prefs()) return prefs;
  }
  static const auto defaults = std::make_shared<PreferenceModel>();
  return defaults;
}

// Fills each empty service with its default, so users of the set dereference these five members
// without a null check. An empty soundFolders stays empty; Notify then takes the default folders.
std::shared_ptr<const NewMailServices> complete(NewMailServices s) {
  if (!s.center) s.center = std::make_shared<UserNotificationCenter>();
  if (!s.sounds) s.sounds = std::make_shared<NotificationSoundPlayer>();
  if (!s.hooks) s.hooks = std::make_shared<NewMailHooks>();
  if (!s.preferences) s.preferences = std::make_shared<NewMailPreferences>();
  if (!s.mover) s.mover = std::make_shared<SpamMover>();
  return std::make_shared<const NewMailServices>(std::move(s));
}

}  // namespace

bool NewMailPreferences::PrefUseSpamSieve() const { return currentPrefs()->PrefUseSpamSieve(); }
qint64 NewMailPreferences::PrefNotificationAction() const { return currentPrefs()->PrefNotificationAction(); }
QString NewMailPreferences::soundName() const { return currentPrefs()->value(PrefKey::soundName).toString(); }
bool NewMailPreferences::PrefProfileImages() const { return currentPrefs()->PrefProfileImages(); }
bool NewMailPreferences::PrefUseNotificationImages() const { return currentPrefs()->PrefUseNotificationImages(); }

std::shared_ptr<const NewMailServices> NewMailServices::shared() {
  std::lock_guard l(gMutex);
  if (!gServices) gServices = complete({});
  return gServices;
}

void NewMailServices::install(const InstallKey&, NewMailServices services) {
  // Completed before the lock is taken, so no service is constructed while gMutex is held. A
  // caller that already has the old set keeps it alive until it is done.
  auto done = complete(std::move(services));
  std::lock_guard l(gMutex);
  gServices = std::move(done);
}

void NewMailServices::reset(const InstallKey&) {
  std::lock_guard l(gMutex);
  // The next shared() call builds a set of defaults.
  gServices.reset();
}

QString NewMailNotifier::actionTitle(qint64 action) {
  switch (action) {
    case 0: return QStringLiteral("Reply");
    case 1: return QStringLiteral("Archive");
    case 2: return QStringLiteral("Trash");
    // The Notifications pane offers this value as "Mark as Read", and that is what it does.
    case 3: return QStringLiteral("Mark as Read");
    case 4: return QStringLiteral("Reply and Archive");
    default: return {};
  }
}

// Gives one line of at most `max` UTF-16 units, the ellipsis included. With max 10, "Hello
// wonderful world" is read up to "Hello wonde" (11 units, one too many), cut to 9 and returned as
// "Hello won…".
QString NewMailNotifier::capped(const QString& text, qsizetype max) {
  QString out;
  out.reserve(std::min(text.size(), max + 1));
  for (const QChar c : text) {
    // Line breaks and tabs become spaces, and simplified() then folds runs of them into one.
    out += (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) ? QChar(u' ') : c;
    if (out.size() > max) break;
  }
  out = out.simplified();
  if (out.size() <= max) return out;
  // Cut before a lone half of a surrogate pair.
  qsizetype cut = max - 1;
  if (cut > 0 && out.at(cut - 1).isHighSurrogate()) --cut;
  return out.left(cut) + QChar(0x2026);
}

NewMailNotifier::Plan NewMailNotifier::plan(const AccountModel& account, LightModel& message) {
  const auto services = NewMailServices::shared();
  const NewMailPreferences& prefs = *services->preferences;
  Plan p;
  QString sound = account.settings().notifySound;
  // An account set to the general settings takes the sound from the preferences; another value of
  // its own wins over them.
  if (sound == kGeneralSettings) sound = prefs.soundName();

  UserNotification& n = p.notification;
  // The subject and the excerpt come from outside: cut to a size a notification can show, and
  // kept as plain text here (the centre escapes it for a desktop that reads markup).
  if (const AddressPtr from = message.addr()) p.sender = {from->addressName(), from->mail().value_or(QString())};
  n.title = capped(p.sender.name, kLongestTitle);
  // Joined before the cut, so a long subject leaves less room for the excerpt, or none.
  n.informativeText = capped(QStringLiteral("%1 %2").arg(message.subjectString(), message.excerptString()), kLongestText);
  n.userInfo = {{QStringLiteral("idx"), message.rowid()},
                {QStringLiteral("accid"), account.rowid()},
                {UserNotification::kMessageIdKey, message.messageId()}};
  n.hasActionButton = true;
  const qint64 action = prefs.PrefNotificationAction();
  n.actionTitle = actionTitle(action);
  // 0 and 4 are the two actions whose titles contain a reply.
  n.hasReplyField = action == 0 || action == 4;
  // The sound goes one of three ways: the default one is named in the notification, another name
  // goes to ownSound for Notify to play, and an empty one leaves both empty, so the message
  // arrives silently.
  n.soundName = sound == kDefaultSound ? kDefaultSound : QString();
  if (!sound.isEmpty() && sound != kDefaultSound) p.ownSound = sound;
  return p;
}

void NewMailNotifier::Notify(const std::shared_ptr<AccountModel>& account, const std::shared_ptr<LightModel>& message) {
  if (!account || !message) return;
  const auto services = NewMailServices::shared();
  Plan p = plan(*account, *message);
  if (services->preferences->PrefProfileImages() && services->preferences->PrefUseNotificationImages()) {
    const QImage avatar = services->hooks->avatarFor(message);
    // The aspect ratio is ignored, so an avatar that is not square is stretched to 48 by 48.
    if (!avatar.isNull()) p.notification.contentImage = avatar.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  services->center->deliver(p.notification);
  if (!p.ownSound.isEmpty()) {
    const QStringList folders =
        services->soundFolders.isEmpty() ? NotificationSounds::defaultFolders(AccountServices::root()) : services->soundFolders;
    // A name that names none of our sounds plays nothing; the notification went all the same.
    const QString path = NotificationSounds::resolve(p.ownSound, folders);
    if (!path.isEmpty()) services->sounds->play(path, NotificationSounds::kVolume);
  }
  // Runs whether or not a sound was found, and gets the sender's full name, not the capped title.
  services->hooks->CallNotify(message, p.sender);
  services->hooks->News();
}

}  // namespace skylark
