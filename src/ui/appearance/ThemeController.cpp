// The theme list.
#include "ui/appearance/ThemeController.h"

#include "core/Const.h"

namespace skylark {

ThemeController::ThemeController() : themes_(Load()) {}

// Echo has to stay first, because selected_ starts at 0 and the controller reports that entry
// until a theme is chosen.
QList<ThemeModel> ThemeController::Load() {
  QList<ThemeModel> out{
      {QStringLiteral("Echo"), 6, 20},         {QStringLiteral("Pro"), 3, 20},
      {QStringLiteral("Pro Slim"), 10, 20},    {QStringLiteral("Pro XL"), 12, 20},
      {QStringLiteral("Minimal"), 4, 20},      {QStringLiteral("Starry Night"), 5, 20},
      {QStringLiteral("Starry Night XL"), 8, 20},
  };
  if (Const::sharedConst().test())
    out << ThemeModel{QStringLiteral("Buggy"), 7, 20} << ThemeModel{QStringLiteral("Evo"), 9, 20}
        << ThemeModel{QStringLiteral("Nightliner"), 11, 20};
  return out;
}

QList<ThemeModel> ThemeController::themes() const {
  std::lock_guard lock(mutex_);
  return themes_;
}

// Updates the index and the value together under the lock, then notifies the cache only if
// something was selected; chosen stays -1 otherwise.
void ThemeController::SelectTheme(qint64 code) {
  TemacorrenteCache cache;
  qint64 chosen = -1;
  {
    std::lock_guard lock(mutex_);
    // Expects mutex_ to be held already and must not lock it, since std::mutex is not recursive.
    auto select = [&](qint64 value) {
      for (int i = 0; i < themes_.size(); ++i) {
        if (themes_[i].enumValuex != value) continue;
        selected_ = i;
        temacorrente_ = chosen = value;
        return true;
      }
      return false;
    };
    // If 7 is stored but not listed, the first call falls back to Echo and the cache receives 6.
    // Once temacorrente_ is 6, an unknown code changes nothing.
    if (!select(code) && temacorrente_ < 0) select(kEcho);
    // Copied under the lock, so a concurrent setTemacorrenteCache cannot replace the function
    // while it runs.
    cache = cache_;
  }
  // The list's cache is told outside the lock: it may ask the list again.
  if (chosen >= 0 && cache) cache(chosen);
}

void ThemeController::setTemacorrenteCache(TemacorrenteCache cache) {
  std::lock_guard lock(mutex_);
  cache_ = std::move(cache);
}

bool ThemeController::hasSelectedTheme() const {
  std::lock_guard lock(mutex_);
  return selected_ >= 0 && selected_ < themes_.size();
}

qint64 ThemeController::selectedThemeCode() const {
  std::lock_guard lock(mutex_);
  return selected_ >= 0 && selected_ < themes_.size() ? themes_[selected_].enumValuex : -1;
}

// Differs from selectedThemeCode before the first choice: this answers -1, while that one answers
// 6 from the preselected entry.
qint64 ThemeController::GetSelectedThemeValue() const {
  std::lock_guard lock(mutex_);
  return temacorrente_;
}

qint64 ThemeController::GetSelectedThemeRoundCorner() const {
  std::lock_guard lock(mutex_);
  return selected_ >= 0 && selected_ < themes_.size() ? themes_[selected_].roundCorner : 0;
}

QString ThemeController::selectedThemeName() const {
  std::lock_guard lock(mutex_);
  return selected_ >= 0 && selected_ < themes_.size() ? themes_[selected_].name : QString();
}

}  // namespace skylark
