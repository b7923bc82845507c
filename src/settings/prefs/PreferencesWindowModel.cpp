// The preferences window's pane table and switching rules.
#include "settings/prefs/PreferencesWindowModel.h"

#include "core/Localized.h"

namespace skylark {

// The tags identify panes and are not positions: Composing has tag 19 yet stands third, so lookups
// compare index through pane().
PreferencesWindowModel::PreferencesWindowModel() {
  // Toolbar order; each pane titles the window with its item's name. The icons are the desktop
  // theme's, each pane its own (the toolbar draws one where the theme has none).
  panes_ = {
      {kAccounts, QStringLiteral("Accounts"), L("Accounts"), L("Accounts"), {600, 480}, QStringLiteral("system-users"), false},
      {kGeneral, QStringLiteral("General"), L("General"), L("General"), {600, 360}, QStringLiteral("preferences-system"), true},
      {kComposing, QStringLiteral("Interaction"), L("Composing"), L("Composing"), {600, 410}, QStringLiteral("mail-send"), true},
      {kAppearance, QStringLiteral("Layout"), L("Appearance"), L("Appearance"), {600, 590},
       QStringLiteral("preferences-desktop-theme"), true},
      {kServices, QStringLiteral("ConfigServices"), L("Apps"), L("Apps"), {600, 400}, QStringLiteral("applications-internet"), true},
      {kNotification, QStringLiteral("Notification"), L("Notification"), L("Notification"), {600, 210},
       QStringLiteral("preferences-system-notifications"), true},
      {kAdvanced, QStringLiteral("Advanced"), L("Advanced"), L("Advanced"), {600, 760}, QStringLiteral("preferences-other"), false},
  };
}

// A second call finds the pane and changes nothing, so the tag stays unique. With the seven items
// built above, Advanced is at position 6; Plug-ins takes that place and Advanced moves to 7.
void PreferencesWindowModel::addPluginsPane() {
  if (pane(kPlugins)) return;
  // Without an Advanced item the new one goes at the end.
  qsizetype at = panes_.size();
  for (qsizetype i = 0; i < panes_.size(); ++i)
    if (panes_[i].index == kAdvanced) at = i;
  panes_.insert(at, {kPlugins, QStringLiteral("Plugins"), L("Plug-ins"), L("Plug-ins"), {680, 480},
                     QStringLiteral("preferences-plugin"), true});
}

// The pointer is into panes_ itself, so it must not be kept across addPluginsPane(), whose
// insertion can move the elements.
const PrefsPaneInfo* PreferencesWindowModel::pane(int index) const {
  for (const PrefsPaneInfo& p : panes_)
    if (p.index == index) return &p;
  return nullptr;
}

std::optional<PreferencesWindowModel::Switch> PreferencesWindowModel::changeIndex(int index) {
  if (index == current_) return std::nullopt;
  // The lookup comes before the assignment, so current_ keeps naming an existing pane. From
  // Accounts, 19 returns "Composing" with 600 by 410; 5 then returns nothing and 19 stays current.
  const PrefsPaneInfo* p = pane(index);
  if (!p) return std::nullopt;
  current_ = index;
  return Switch{index, p->title, p->size};
}

// Only the corner of the old frame is used. A frame at (100, 80) with content 600 by 360 and
// chrome 50 becomes 600 by 410 at (100, 80).
QRectF PreferencesWindowModel::newFrameForContent(const QRectF& current, QSizeF content, double chrome) {
  return QRectF(current.x(), current.y(), content.width(), content.height() + chrome);
}

}  // namespace skylark
