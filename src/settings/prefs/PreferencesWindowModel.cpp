// The preferences window's pane table and switching rules.
#include "settings/prefs/PreferencesWindowModel.h"

#include <QCoreApplication>

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("Preferences", english); }

}  // namespace

PreferencesWindowModel::PreferencesWindowModel() {
  // Toolbar order. Two labels differ from the titles their panes give the window.
  panes_ = {
      {kAccounts, QStringLiteral("Accounts"), tr("Accounts"), tr("Accounts"), {600, 480}, QStringLiteral("system-users"), false},
      {kGeneral, QStringLiteral("General"), tr("General"), tr("General"), {600, 360}, QStringLiteral("preferences-system"), true},
      {kComposing, QStringLiteral("Interaction"), tr("Composing"), tr("Interaction"), {600, 410},
       QStringLiteral("accessories-text-editor"), true},
      {kAppearance, QStringLiteral("Layout"), tr("Appearance"), tr("Appearance"), {600, 590},
       QStringLiteral("preferences-desktop-theme"), true},
      {kServices, QStringLiteral("ConfigServices"), tr("Apps"), tr("Services"), {600, 400}, QStringLiteral("applications-internet"),
       false},
      {kNotification, QStringLiteral("Notification"), tr("Notification"), tr("Notification"), {600, 210},
       QStringLiteral("preferences-desktop-notification"), true},
      {kAdvanced, QStringLiteral("Advanced"), tr("Advanced"), tr("Advanced"), {600, 520}, QStringLiteral("preferences-other"), false},
  };
}

const PrefsPaneInfo* PreferencesWindowModel::pane(int index) const {
  for (const PrefsPaneInfo& p : panes_)
    if (p.index == index) return &p;
  return nullptr;
}

std::optional<PreferencesWindowModel::Switch> PreferencesWindowModel::changeIndex(int index) {
  if (index == current_) return std::nullopt;
  const PrefsPaneInfo* p = pane(index);
  if (!p) return std::nullopt;
  current_ = index;
  return Switch{index, p->title, p->size};
}

QRectF PreferencesWindowModel::newFrameForContent(const QRectF& current, QSizeF content, double chrome) {
  return QRectF(current.x(), current.y(), content.width(), content.height() + chrome);
}

}  // namespace skylark
