// The preference store's typed getters, derived values and the theme and sound changes.
#include "core/DefaultClientHelper.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

#define SKYLARK_PREF_DEFINE(getter, key) \
  bool PreferenceModel::getter() const { return value(PrefKey::key).toBool(false); }
SKYLARK_PREF_FLAG_GETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE
#define SKYLARK_PREF_DEFINE(getter, key) \
  qint64 PreferenceModel::getter() const { return value(PrefKey::key).toInt64(0); }
SKYLARK_PREF_INTEGER_GETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE
#define SKYLARK_PREF_DEFINE(getter, key) \
  double PreferenceModel::getter() const { return double(value(PrefKey::key).toFloat(0)); }
SKYLARK_PREF_FLOAT_GETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE
#define SKYLARK_PREF_DEFINE(getter, key) \
  QString PreferenceModel::getter() const { return value(PrefKey::key).toString(); }
SKYLARK_PREF_STRING_GETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

qint64 PreferenceModel::PrefBar() const { return osVersion() < 3 ? 1 : 0; }

qint64 PreferenceModel::PrefFetchBunchForResources() const { return PrefFetchResources() == 1 ? 100 : 40; }

QString PreferenceModel::PrefCustomDownloadPath() {
  if (value(PrefKey::customDownloadPath).toString().isEmpty()) {
    const QString downloads = UserDownloadsFolder();
    if (!downloads.isEmpty()) setValue(PrefKey::customDownloadPath, downloads);
  }
  return value(PrefKey::customDownloadPath).toString();
}

void PreferenceModel::PrefDefaultClient(std::function<void(bool)> answer) const {
  auto helper = defaultClientHelper();
  if (!helper) {
    MainQueue::shared()->async([answer = std::move(answer)] { answer(false); });
    return;
  }
  clientQueue()->async([helper, answer = std::move(answer)] {
    const bool is = helper->IsDefault();
    MainQueue::shared()->async([answer, is] { answer(is); });
  });
}

qint64 PreferenceModel::Theme() const {
  if (auto themes = themeControllerx()) return themes->GetSelectedThemeValue();
  return value(PrefKey::themeTag).toInt64();
}

qint64 PreferenceModel::RoundedCornerIcon() const {
  auto themes = themeControllerx();
  return themes ? themes->GetSelectedThemeRoundCorner() : 0;
}

QString PreferenceModel::selectedThemeName() const {
  auto themes = themeControllerx();
  return themes ? themes->selectedThemeName() : QString();
}

void PreferenceModel::ChangeTheme(qint64 themeCode) {
  if (auto themes = themeControllerx()) {
    themes->SelectTheme(themeCode);
  } else {
    setValue(PrefKey::themeTag, themeCode);  // with no list to read it back from, keep it here
  }
  announce(PrefKey::themeTag);
  SavePrefsSoon();
  changedThemeLayout();
}

void PreferenceModel::ChangeSound(const QString& soundName) {
  setAnnounced(PrefKey::soundName, soundName);
  SavePrefsSoon();
}

void PreferenceModel::ChangeExitSound(const QString& soundName) {
  setAnnounced(PrefKey::exitSoundName, soundName);
  SavePrefsSoon();
}

}  // namespace skylark
