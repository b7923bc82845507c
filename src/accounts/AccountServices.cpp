// The account layer's installed services and their defaults.
#include "accounts/AccountServices.h"

#include <QPainter>

#include <mutex>

#include "core/LogController.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "shared/extension_data/ExtensionUtilities.h"

namespace skylark {

namespace {

// Never destroyed: work still queued while the process exits (the extensions' copy of the
// addresses, written on its own queue) asks for the services after static destruction began.
std::mutex& gMutex = *new std::mutex;
// Null means not built yet. Reads and writes of this pointer happen under gMutex, while the object
// it points to is const and can be used without the lock.
std::shared_ptr<const AccountServices>& gServices = *new std::shared_ptr<const AccountServices>;

// Logic is asked at each call, so the fallback is used until its preferences exist and dropped as
// soon as they do. The fallback object is created once and shared by later calls.
std::shared_ptr<PreferenceModel> currentPrefs() {
  if (auto logic = Logic::sharedLogic()) {
    if (auto prefs = logic->prefs()) return prefs;
  }
  static const auto defaults = std::make_shared<PreferenceModel>();
  return defaults;
}

QImage plainPicture(QColor color) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

// Fills what the installer left empty; order matters, since sharedDataFolder is built from
// dataRoot and the secret store from generalFolder. A dataRoot of "/tmp/a" gives "/tmp/a/" plus
// the group folder name, but generalFolder does not follow it and comes from DataFolder unless set
// too. Members such as sharedData, clock, outbox and senders pass through as given, because null
// has a meaning there.
std::shared_ptr<const AccountServices> complete(AccountServices s) {
  if (s.dataRoot.isEmpty()) s.dataRoot = DataFolder::root();
  if (s.generalFolder.isEmpty()) s.generalFolder = DataFolder::path(DataFolder::Subfolder::General);
  if (s.sharedDataFolder.isEmpty()) s.sharedDataFolder = s.dataRoot + QLatin1Char('/') + ExtensionUtilities::GroupFolderName();
  if (!s.defaults) s.defaults = &UserDefaults::standard();
  if (!s.secrets) s.secrets = SecretStore::create(s.generalFolder);
  if (!s.preferences) s.preferences = std::make_shared<AccountPreferences>();
  if (!s.connections) s.connections = std::make_shared<ConnectionStarter>();
  if (!s.palettes) s.palettes = std::make_shared<PaletteSource>();
  if (!s.pictures) s.pictures = std::make_shared<PictureLibrary>();
  if (!s.addresses) s.addresses = std::make_shared<AddressSink>();
  if (!s.redo) s.redo = std::make_shared<RedoSink>();
  if (!s.postError) s.postError = [](const QString& text) { LogController::sharedcontroller().PostErrorString(text); };
  if (!s.post) {
    // Logic is looked up when a notification is posted, not when the services are built, so
    // services made before Logic exists still reach it later. Without Logic the notification is
    // dropped.
    s.post = [](const Notification& n) {
      if (auto logic = Logic::sharedLogic()) logic->PostNotification(n);
    };
  }
  return std::make_shared<const AccountServices>(std::move(s));
}

}  // namespace

QImage PictureLibrary::RandomIcon() const { return plainPicture(QColor(0x5a, 0x8d, 0xd6)); }
QImage PictureLibrary::AllIcon() const { return plainPicture(QColor(0x88, 0x88, 0x88)); }

bool AccountPreferences::PrefShowAccountName() const { return currentPrefs()->PrefShowAccountName(); }
bool AccountPreferences::PrefUseAllInboxAccount() const { return currentPrefs()->PrefUseAllInboxAccount(); }
bool AccountPreferences::PrefUseCreateTodos() const { return currentPrefs()->PrefUseCreateTodos(); }
bool AccountPreferences::PrefShowHidedFolders() const { return currentPrefs()->PrefShowHidedFolders(); }
QString AccountPreferences::SavedAccount() const { return currentPrefs()->SavedAccount(); }

std::shared_ptr<const AccountServices> AccountServices::shared() {
  std::lock_guard lock(gMutex);
  // complete() runs with gMutex held here, and the mutex is not recursive: a default or
  // constructor used there must not call shared(), or it would deadlock.
  if (!gServices) gServices = complete({});
  return gServices;
}

void AccountServices::install(const InstallKey&, AccountServices services) {
  // Completed before the lock is taken, so the lock covers just the swap. Callers that already
  // hold the earlier services keep them alive and go on using them.
  auto done = complete(std::move(services));
  std::lock_guard lock(gMutex);
  gServices = std::move(done);
}

void AccountServices::reset(const InstallKey&) {
  std::lock_guard lock(gMutex);
  // The defaults are not rebuilt here but by the next call of shared().
  gServices.reset();
}

// The reference outlives the temporary shared_ptr because defaults is a plain pointer the services
// do not own; whoever installs one must keep it alive for as long as callers may use it.
UserDefaults& AccountServices::userDefaults() { return *shared()->defaults; }
QString AccountServices::root() { return shared()->dataRoot; }
QString AccountServices::general() { return shared()->generalFolder; }
// shared() has released the lock before the callback runs, so the callback may itself ask for the
// services. The temporary pointer keeps them alive until it returns.
void AccountServices::alert(const QString& text) { shared()->postError(text); }
void AccountServices::notify(const Notification& notification) { shared()->post(notification); }
std::shared_ptr<SharedData> AccountServices::extensionFiles() { return shared()->sharedData; }

}  // namespace skylark
