// The Notification pane.
#include "settings/prefs/NotificationView.h"

#include <QCoreApplication>

#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"

namespace skylark {

namespace {

using P = PreferenceModel;

}  // namespace

// Builds the pane's controls and keeps the table behind its sound menu. Titles from the table are
// shown, while the paired names are what gets previewed and stored. Most controls leave both
// directions to a PrefBinding; the sound menu uses its binding for display and an action of its
// own for choices, which must be set after the binding. Whether the desktop can show buttons is
// asked through a port, and the answer may come back later, so it is guarded by alive_.
const QList<QPair<QString, QString>>& NotificationView::sounds() {
  // Built at the first call and shared afterwards. The order matters: the constructor names row 1,
  // "OS Default", as the fallback, so a row put in before it would become the fallback instead.
  static const QList<QPair<QString, QString>> list = {
      {QStringLiteral("No Sound"), QString()},
      {QStringLiteral("OS Default"), QStringLiteral("default")},
      {QStringLiteral("Short"), QStringLiteral("notif2.wav")},
      {QStringLiteral("Variation"), QStringLiteral("song2.wav")},
      {QStringLiteral("Nuke"), QStringLiteral("nuke.wav")},
      {QStringLiteral("Charge"), QStringLiteral("charge.wav")},
      {QStringLiteral("Mystery"), QStringLiteral("mystery.wav")},
      {QStringLiteral("Piano"), QStringLiteral("piano.wav")},
      {QStringLiteral("Wuka"), QStringLiteral("wuka.wav")},
      {QStringLiteral("Announcing"), QStringLiteral("announcing.wav")},
      {QStringLiteral("Airport"), QStringLiteral("airport.wav")},
      {QStringLiteral("Cling"), QStringLiteral("cling.wav")},
      {QStringLiteral("Plink"), QStringLiteral("plink.wav")},
      {QStringLiteral("Harmony"), QStringLiteral("mk.wav")},
  };
  return list;
}

NotificationView::NotificationView(PrefsPorts ports) : PrefsPane(kSize, std::move(ports)) {
  const auto prefs = this->ports().prefs;
  addLabel(L("Notification:"));
  KCheckBox* enable = addCheckBox(L("Enable"));
  // Two boxes in this pane are titled "Enable"; the accessible names tell them apart for a screen
  // reader.
  enable->setAccessibleName(QStringLiteral("Notification: Enable"));
  bind(PrefBinding::checkBox(enable, prefs, PrefKey::showNotifications, &P::PrefNotifications, &P::ShowNotifications,
                             QStringLiteral("NotifPref_ChangeNotifications"), usage()));

  addLabel(L("Notification Sound:"));
  QList<KPopUpItem> items;
  // The tag is 0 throughout because this menu is matched and stored by the represented name.
  for (const auto& [title, name] : sounds()) items << item(title, 0, name);
  KPopUpButton* sound = addPopUp(QStringLiteral("SoundMenu"), items, 200);
  // A stored name no item carries shows "OS Default" and stays stored.
  bind(PrefBinding::popUpByString(
      sound, prefs, PrefKey::soundName, [](const P& p) { return p.value(PrefKey::soundName).toString(); },
      [](P& p, const QString& name) { p.ChangeSound(name); }, 1, QString(), {}));
  auto play = this->ports().playSound;
  // Set after bind(), so this action takes the place of the one the binding gave the menu and adds
  // the preview. The binding still updates the selection when the store announces a change. The
  // store and the player are captured by value, so the action does not depend on the pane.
  sound->setAction([prefs, play](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    if (!prefs || !item) return;
    const QString name = item->representedObject.toString();
    // The preview first; "" plays nothing.
    if (play && !name.isEmpty()) play(name);
    // The choice is stored even when there is no player for the preview.
    prefs->ChangeSound(name);
  });

  addLabel(L("Alerts Action Menu:"));
  // The tags do not follow the menu's order: the second item, "Reply and Archive", stores 4. The
  // empty event and usage function mean that a choice here is not reported.
  bind(PrefBinding::popUpByTag(addTaggedPopUp(QStringLiteral("ActionMenu"), {{L("Reply"), 0},
                                                                       {L("Reply and Archive"), 4},
                                                                       {L("Archive"), 1},
                                                                       {L("Trash"), 2},
                                                                       {L("Mark as Read"), 3}}),
                               prefs, PrefKey::useNotificationAction, &P::PrefNotificationAction, &P::SavePrefUseNotificationAction,
                               QString(), {}));
  hint_ = addNote(L("Your desktop shows no buttons on notifications."));
  // Hidden until an answer says there are no buttons; without the port it stays hidden.
  hint_->setHidden(true);
  if (const auto ask = this->ports().notificationActions) {
    // alive_ goes with the pane, so an answer that comes afterwards finds the pointer expired and
    // does not touch hint_.
    std::weak_ptr<bool> alive = alive_;
    ask([this, alive](bool hasActions) {
      if (!alive.expired()) hint_->setHidden(hasActions);
    });
  }

  addLabel(L("Show Images:"));
  KCheckBox* images = addCheckBox(L("Enable"));
  images->setAccessibleName(QStringLiteral("Show Images: Enable"));
  bind(PrefBinding::checkBox(images, prefs, PrefKey::showNotificationsImages, &P::PrefUseNotificationImages,
                             &P::SaveShowNotificationsImages, QStringLiteral("NotifPref_ChangeNotificationsImages"), usage()));
  addHelpButton();
}

}  // namespace skylark
