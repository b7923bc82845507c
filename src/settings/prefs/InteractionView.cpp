// The Composing pane.
#include "settings/prefs/InteractionView.h"

#include <QCoreApplication>

#include "accounts/AccountServices.h"
#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"

namespace skylark {

namespace {

using P = PreferenceModel;

}  // namespace

// The flag separates a deliberate empty choice from a missing address. An empty string with the
// flag set is stored and clears the fixed identity; the same string without it returns here and
// leaves the stored address as it was.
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

QList<KPopUpItem> InteractionView::identityItems() const {
  // The first item stands for no fixed identity: the account selected when the message is made.
  QList<KPopUpItem> items{item(L("Selected Account"), 0, QString())};
  // Without an identities port the list holds only the "Selected Account" item.
  const QList<PrefsIdentity> identities = ports().identities ? ports().identities() : QList<PrefsIdentity>{};
  // Aliases are set apart by four leading spaces in the title only. The address travels in the
  // represented object, so neither the indent nor the title affects what is stored or compared.
  for (const PrefsIdentity& id : identities) items << item(id.alias ? QStringLiteral("    ") + id.title : id.title, 1, id.mail);
  return items;
}

// Makes one labelled pop-up, binds it to its preference and records it in identityRows_, so that
// refillIdentities can fill it again later.
KPopUpButton* InteractionView::addIdentityRow(const QString& label, const QString& menuName, int kind, PrefKey key) {
  addLabel(label);
  KPopUpButton* popUp = addPopUp(menuName, identityItems(), 300);
  const auto prefs = ports().prefs;
  // The stored address names its item whatever its case; the item's own spelling is shown.
  QPointer<KPopUpButton> control(popUp);
  // Looks through the items the pop-up holds at the time of the call, not those it was built with,
  // so it keeps working after a refill. If the address is stored in capitals and listed in small
  // letters, the listed form is returned and an exact string match can find the item. With no
  // match the stored text comes back unchanged. The QPointer covers a reader that outlives its
  // control.
  auto read = [key, control](const P& p) {
    const QString stored = p.value(key).toString();
    if (control && !stored.isEmpty()) {
      for (const KPopUpItem& i : control->items()) {
        const QString mail = i.representedObject.toString();
        if (!mail.isEmpty() && mail.compare(stored, Qt::CaseInsensitive) == 0) return mail;
      }
    }
    return stored;
  };
  auto binding = PrefBinding::popUpByString(
      popUp, prefs, key, read, [kind](P& p, const QString& chosen) { saveIdentity(p, kind, chosen, false); }, 0, QString(), {});
  // The plain pointer must be taken before the next line moves the binding away and leaves this
  // variable empty. The row does not own the binding.
  identityRows_.push_back(IdentityRow{control, kind, key, binding.get()});
  bind(std::move(binding));
  // The "Selected Account" item stores its empty string; the binding's writer keeps addresses.
  popUp->setAction([prefs, kind](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    if (!prefs || !item) return;
    // Only the item at index 0 sets the flag, which lets its empty string past the blank test in
    // saveIdentity. The binding's writer passes false and would drop it.
    saveIdentity(*prefs, kind, item->representedObject.toString(), sender->indexOfSelectedItem() == 0);
  });
  return popUp;
}

// Runs once while the pane is built and again for each account notice. The item list is made once
// and shared by all rows.
void InteractionView::refillIdentities() {
  const QList<KPopUpItem> items = identityItems();
  const auto prefs = ports().prefs;
  for (IdentityRow& row : identityRows_) {
    if (!row.popUp) continue;
    // New items first, then the refresh: the reader searches the pop-up's own items, and against
    // the old list it could pick an address that is gone.
    row.popUp->setItems(items);
    if (row.binding) row.binding->refresh();
    // With nothing stored there is no identity that could have vanished, so nothing is written.
    if (!prefs || prefs->value(row.key).toString().isEmpty()) continue;
    const KPopUpItem* shown = row.popUp->selectedItem();
    const QString stored = prefs->value(row.key).toString();
    // Compares without regard to case, as the reader does; otherwise an address differing only in
    // capitals would count as missing and be erased.
    if (!shown || shown->representedObject.toString().compare(stored, Qt::CaseInsensitive) != 0) {
      row.popUp->selectItemAtIndex(0);
      // The flag is true because the empty string has to be stored here. For a removed reply
      // identity, kind 3, this calls SaveReplier with an empty string, and the next refill stops
      // at the test for an empty value.
      saveIdentity(*prefs, row.kind, QString(), true);
    }
  }
}

InteractionView::InteractionView(PrefsPorts ports) : PrefsPane(kSize, std::move(ports)) {
  // Goes through the accessor, as the parameter of the same name has already been moved from.
  const auto prefs = this->ports().prefs;
  addIdentityRow(L("Global Send with:"), QStringLiteral("AccMailSenderMenuSaved"), kSender, PrefKey::defualtSender);
  addIdentityRow(L("Default Sender:"), QStringLiteral("AccMailSenderMenuSaved2"), kSenderLastChance,
                 PrefKey::defualtSenderLastChance);
  addIdentityRow(L("Global Reply with:"), QStringLiteral("AccMailReplyMenuSaved"), kReplier, PrefKey::defualtReplier);
  // The rows are filled already, but only this call replaces a stored identity that disappeared
  // while no pane was there to notice. It must follow the addIdentityRow calls, because it walks
  // the rows they record.
  refillIdentities();
  // The registry's notices come from its queue; the pop-ups are filled again on the main thread.
  for (const QString& name : {kAddedAccount, kRemovedAccount, kEnabledDisabledAccount})
    accountObservers_.push_back(
        NotificationCenter::defaultCenter().addObserver(name, MainQueue::shared(), [this](const Notification&) { refillIdentities(); }));
  addGap();
  addLabel(L("Composer:"));
  bind(PrefBinding::checkBox(addCheckBox(L("Reply All by default ")), prefs, PrefKey::useReplayAll, &P::PrefUseReplayAll,
                             &P::SaveUseReplayAll, QStringLiteral("GeneralPref_UseReplayAll"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Use Send And Archive")), prefs, PrefKey::useSendAndArchive, &P::PrefUseSendAndArchive,
                             &P::SaveUseSendAndArchive, QStringLiteral("GeneralPref_sendAndArchiveKey"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Priority")), prefs, PrefKey::usePriority, &P::PrefUsePriority,
                             &P::SavePrefUsePriority, QStringLiteral("LayoutPref_usePriority"), usage()));
  // The preference is a number: any value but 0 ticks the box, while saving writes only 1 or 0. A
  // stored 2 therefore shows as ticked and becomes 1 once the box is switched off and on again.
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
  // The preference is a yes or no, mapped to the tags by the two lambdas: yes reads as 1, "After
  // Quote", and choosing "Before Quote", tag 0, saves no.
  bind(PrefBinding::popUpByTag(
      addTaggedPopUp(QStringLiteral("UpdateMenu"), {{L("Before Quote"), 0}, {L("After Quote"), 1}}), prefs, PrefKey::singaturePositionDown,
      [](const P& p) { return qint64(p.PrefUseSignatureDown() ? 1 : 0); }, [](P& p, qint64 tag) { p.SavePrefUseSignatureDown(tag == 1); },
      QStringLiteral("GeneralPref_SugnaturePosition"), usage()));
  addGap();
  addLabel(L("Sending Delay:"));
  // Here the tags are the delays in seconds, so "15 sec" stores 15. A new entry needs its own
  // number of seconds as its tag.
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
