// The installed neighbours of the message and folder records.
#include "model/ModelServices.h"

#include <mutex>

#include "core/Logic.h"
#include "core/PreferenceModel.h"

namespace skylark {

namespace {
// Keeps one set of services for the whole process behind a mutex, both created on first use.
// Readers get copies and work on them after the lock is released; the shared pointers in a copy
// keep its services alive even if another set is installed meanwhile. The default preferences ask
// the store of the shared Logic at each call.
std::mutex& servicesMutex() {
  static std::mutex m;
  return m;
}
ModelServices& installed() {
  static ModelServices s;
  return s;
}
template <class Getter>
bool preference(Getter getter, bool fallback) {
  // Either step can be null, and then the caller's fallback answers: true for HTML rendering,
  // false for the others.
  const auto logic = Logic::sharedLogic();
  const auto prefs = logic ? logic->prefs() : nullptr;
  return prefs ? ((*prefs).*getter)() : fallback;
}

}  // namespace

bool ModelPreferences::PrefUseSenderdate() const { return preference(&PreferenceModel::PrefUseSenderdate, false); }
bool ModelPreferences::PrefUseRenderModeHTML() const { return preference(&PreferenceModel::PrefUseRenderModeHTML, true); }
bool ModelPreferences::PrefUseInvertedAddresses() const {
  return preference(&PreferenceModel::PrefUseInvertedAddresses, false);
}

bool ModelPreferences::PrefUseExpandedQuote() const { return preference(&PreferenceModel::PrefUseExpandedQuote, false); }
bool ModelPreferences::PrefUseExtendedRecipients() const {
  return preference(&PreferenceModel::PrefUseExtendedRecipients, false);
}
bool ModelPreferences::PrefUseSignatureDown() const { return preference(&PreferenceModel::PrefUseSignatureDown, false); }

std::shared_ptr<ModelContacts> ModelServices::contactsService() {
  std::lock_guard lock(servicesMutex());
  return installed().contacts;
}

std::shared_ptr<ModelPreferences> ModelServices::prefs() {
  // get() takes the lock itself, and the mutex is not recursive, so this method must not hold it.
  if (auto installedPrefs = get().preferences) return installedPrefs;
  static const auto fallback = std::make_shared<ModelPreferences>();
  return fallback;
}

ModelServices ModelServices::get() {
  std::lock_guard g(servicesMutex());
  return installed();
}

void ModelServices::install(const InstallKey&, ModelServices services) {
  std::lock_guard g(servicesMutex());
  // Replaces the whole set, so a caller changing one service starts from get().
  installed() = std::move(services);
}

}  // namespace skylark
