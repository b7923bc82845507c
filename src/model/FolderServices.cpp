// The installed folder services and the default image look-up in the program's resources.
#include "model/FolderServices.h"

#include <QFile>

#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include <mutex>

namespace skylark {

namespace {
// Keeps one process-wide services object and supplies the defaults that read images and
// preferences. The object is created on first use, and the mutex guards both reading and replacing
// it. Preference getters look up the store on each call, so a changed setting or a store that
// appears later takes effect at once.
std::mutex gMutex;
// The reference gives direct access to the shared slot, so callers must hold gMutex while they use
// it.
std::shared_ptr<FolderServices>& installed() {
  static std::shared_ptr<FolderServices> services = std::make_shared<FolderServices>();
  return services;
}
template <class Getter>
bool preference(Getter getter, bool fallback) {
  // Either the logic object or its preference store may be absent; both cases end in the fallback.
  const auto logic = Logic::sharedLogic();
  const auto prefs = logic ? logic->prefs() : nullptr;
  return prefs ? ((*prefs).*getter)() : fallback;
}

}  // namespace

// Returns an owning copy, so a caller's instance stays alive even if setShared replaces it
// meanwhile.
std::shared_ptr<FolderServices> FolderServices::shared() {
  std::lock_guard guard(gMutex);
  return installed();
}

void FolderServices::setShared(const InstallKey&, std::shared_ptr<FolderServices> services) {
  std::lock_guard guard(gMutex);
  // Passing null puts a fresh default instance back, so shared() does not return null.
  installed() = services ? std::move(services) : std::make_shared<FolderServices>();
}

QImage FolderServices::imageNamed(const QString& name) {
  if (name.isEmpty()) return {};
  const QString path = QStringLiteral(":/model/images/%1.png").arg(name);
  if (!QFile::exists(path)) return {};
  return QImage(path);
}

bool FolderServices::PrefUseThreads() { return preference(&PreferenceModel::PrefUseThreads, true); }
bool FolderServices::PrefUseSingleMessageInSearch() {
  return preference(&PreferenceModel::PrefUseSingleMessageInSearch, false);
}
bool FolderServices::PrefUseThreadsInSentDraft() { return preference(&PreferenceModel::PrefUseThreadsInSentDraft, true); }
bool FolderServices::PrefUseInboxCount() { return preference(&PreferenceModel::PrefUseInboxCount, false); }
bool FolderServices::PrefUseCountAll() { return preference(&PreferenceModel::PrefUseCountAll, false); }
bool FolderServices::PrefUseArrangeFolder() { return preference(&PreferenceModel::PrefUseArrangeFolder, true); }

}  // namespace skylark
