// The message-list themes the user may choose from and the one in force.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <mutex>

#include "core/Logic.h"

namespace skylark {

struct ThemeModel {
  QString name;  // shown as it is, not translated
  qint64 enumValuex = 0;
  qint64 roundCorner = 0;
};

class ThemeController : public ThemeList {
 public:
  static constexpr qint64 kEcho = 6;

  ThemeController();

  // Echo, Pro, Pro Slim, Pro XL, Minimal, Starry Night, Starry Night XL; with the developer
  // switch on also Buggy, Evo and Nightliner.
  static QList<ThemeModel> Load();
  QList<ThemeModel> themes() const;

  // Selects the first theme with the value. An unknown value changes nothing, except before any
  // theme was chosen: a stored value the list does not hold (a developer theme in a normal build)
  // then selects Echo, so the theme in force is never left unset.
  void SelectTheme(qint64 code) override;
  bool hasSelectedTheme() const override;
  qint64 selectedThemeCode() const override;
  qint64 GetSelectedThemeValue() const override;  // -1 until a theme is chosen
  // Where a newly selected theme value goes at once: the message list's row-height cache. Until
  // the list exists there is none, and the list reads the value when it is made.
  using TemacorrenteCache = std::function<void(qint64 theme)>;
  void setTemacorrenteCache(TemacorrenteCache cache);
  qint64 GetSelectedThemeRoundCorner() const override;
  QString selectedThemeName() const override;

 private:
  mutable std::mutex mutex_;
  QList<ThemeModel> themes_;
  int selected_ = 0;  // the list selects its first entry by itself
  qint64 temacorrente_ = -1;
  TemacorrenteCache cache_;
};

}  // namespace skylark
