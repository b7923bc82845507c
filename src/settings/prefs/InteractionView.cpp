// The Composing pane.
#include "settings/prefs/InteractionView.h"

#include <QCoreApplication>

#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"

namespace skylark {

namespace {

using P = PreferenceModel;

}  // namespace

void InteractionView::saveIdentity(PreferenceModel& prefs, int kind, const QString& chosen, bool isSelectedAccountItem) {
  if (!isSelectedAccountItem && chosen.trimmed().isEmpty()) return;
  switch (kind) {
    case kSender: prefs.SaveSender(chosen); break;
    case kReplier: prefs.SaveReplier(chosen); break;
    case kSenderLastChance: prefs.SaveSenderLastChance(chosen); break;
    case kReplierLastChance: prefs.SaveReplierLastChance(chosen); break;
    default: break;
  }
}

KPopUpButton* InteractionView::addIdentityRow(const QString& label, const QString& menuName, int kind, PrefKey key) {
  addLabel(label);
  // The first item stands for no fixed identity: the account selected when the message is made.
  QList<KPopUpItem> items{item(L("Selected Account"), 0, QString())};
  const QList<PrefsIdentity> identities = ports().identities ? ports().identities() : QList<PrefsIdentity>{};
  for (const PrefsIdentity& id : identities) items << item(id.alias ? QStringLiteral("    ") + id.title : id.title, 1, id.mail);
  KPopUpButton* popUp = addPopUp(menuName, items, 300);
  const auto prefs = ports().prefs;
  auto read = [key](const P& p) { return p.value(key).toString(); };
  bind(PrefBinding::popUpByString(
      popUp, prefs, key, read, [kind](P& p, const QString& chosen) { saveIdentity(p, kind, chosen, false); }, -1, QString(), {}));
  // The "Selected Account" item stores its empty string; the binding's writer keeps addresses.
  popUp->setAction([prefs, kind](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    if (!prefs || !item) return;
    saveIdentity(*prefs, kind, item->representedObject.toString(), sender->indexOfSelectedItem() == 0);
  });
  return popUp;
}

InteractionView::InteractionView(PrefsPorts ports) : PrefsPane(kSize, std::move(ports)) {
  const auto prefs = this->ports().prefs;
  addIdentityRow(L("Global Send with:"), QStringLiteral("AccMailSenderMenuSaved"), kSender, PrefKey::defualtSender);
  addIdentityRow(L("Default Sender:"), QStringLiteral("AccMailSenderMenuSaved2"), kSenderLastChance,
                 PrefKey::defualtSenderLastChance);
  addIdentityRow(L("Global Reply with:"), QStringLiteral("AccMailReplyMenuSaved"), kReplier, PrefKey::defualtReplier);
  addGap();
  addLabel(L("Composer:"));
  bind(PrefBinding::checkBox(addCheckBox(L("Reply All by default ")), prefs, PrefKey::useReplayAll, &P::PrefUseReplayAll,
                             &P::SaveUseReplayAll, QStringLiteral("GeneralPref_UseReplayAll"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Use Send And Archive")), prefs, PrefKey::useSendAndArchive, &P::PrefUseSendAndArchive,
                             &P::SaveUseSendAndArchive, QStringLiteral("GeneralPref_sendAndArchiveKey"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Priority")), prefs, PrefKey::usePriority, &P::PrefUsePriority,
                             &P::SavePrefUsePriority, QStringLiteral("LayoutPref_usePriority"), usage()));
  bind(PrefBinding::checkBox(
      addCheckBox(L("Extended Headers")), prefs, PrefKey::extendedRecipients,
      [](const P& p) { return p.PrefUseExtendedRecipients() != 0; }, [](P& p, bool on) { p.SavePrefUseExtendedRecipients(on ? 1 : 0); },
      QStringLiteral("LayoutPref_UseExtendedRecipients"), usage()));
  addLabel(L("Editing:"));
  bind(PrefBinding::checkBox(addCheckBox(L("Autocorrection")), prefs, PrefKey::useAutocorrection, &P::PrefUseAutocorrection,
                             &P::SaveUseAutocorrection, QStringLiteral("GeneralPref_UseAutocorrection"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Capitalize First Word")), prefs, PrefKey::useCapitalize, &P::PrefUseCapitalize,
                             &P::SavePrefUseCapitalize, QStringLiteral("GeneralPref_UseCapitalize"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Spelling Smart Insert")), prefs, PrefKey::useSmartInsert, &P::PrefUseSmartInsert,
                             &P::SavePrefSmartInsert, QStringLiteral("GeneralPref_UseSmartInsert"), usage()));
  addGap();
  addLabel(L("Signature:"));
  bind(PrefBinding::popUpByTag(
      addTaggedPopUp(QStringLiteral("UpdateMenu"), {{L("Before Quote"), 0}, {L("After Quote"), 1}}), prefs, PrefKey::singaturePositionDown,
      [](const P& p) { return qint64(p.PrefUseSignatureDown() ? 1 : 0); }, [](P& p, qint64 tag) { p.SavePrefUseSignatureDown(tag == 1); },
      QStringLiteral("GeneralPref_SugnaturePosition"), usage()));
  addGap();
  addLabel(L("Sending Delay:"));
  bind(PrefBinding::popUpByTag(addTaggedPopUp(QStringLiteral("SendDelayMenu"), {{L("No Delay"), 0},
                                                                          {L("5 sec"), 5},
                                                                          {L("15 sec"), 15},
                                                                          {L("30 sec"), 30},
                                                                          {L("60 sec"), 60},
                                                                          {L("90 sec"), 90},
                                                                          {L("120 sec"), 120}}),
                               prefs, PrefKey::sendDelay, &P::PrefSendDelay, &P::SaveSendDelay,
                               QStringLiteral("Advanced_ChangeSendDelay"), usage()));
  addHelpButton();
}

}  // namespace skylark
