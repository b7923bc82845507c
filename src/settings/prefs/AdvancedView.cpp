// The Advanced pane.
#include "settings/prefs/AdvancedView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QStringList>

#include <algorithm>

#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KShortcutRecorder.h"
#include "platform/ui/KWindow.h"
#include "settings/prefs/CardDavBooksRow.h"

namespace skylark {

namespace {

using P = PreferenceModel;

}  // namespace

// Rows are stacked by the running y(), so the order of the calls is the order on screen. A
// preference is tied to its control by bind, with its key, getter, setter and usage event. What
// lives outside the preferences goes through functions in the advanced ports; where these are not
// set, the row is left out or its control is disabled.
AdvancedView::AdvancedView(PrefsPorts ports) : PrefsPane(kSize, std::move(ports)) {
  // The parameter was moved into the base class, and in this constructor the plain name still
  // means that parameter. Everything below therefore reads this->ports().
  const auto prefs = this->ports().prefs;
  const AdvancedPorts& adv = this->ports().advanced;
  addLabel(L("Initialization:"));
  bind(PrefBinding::popUpByTag(addTaggedPopUp(QStringLiteral("ResourceMenu"), {{L("Normal"), 0}, {L("Fast"), 1}}, 160), prefs,
                               PrefKey::fetchBunch, &P::PrefFetchResources, &P::SaveFetchResources,
                               QStringLiteral("Advanced_ChangeFetchBunch"), usage()));
  buildButtons();

  addGap(6);
  addLabel(L("Shortcuts:"));
  buildRecorder(0);
  buildRecorder(1);
  // Where the desktop answers later (its portal), the note's line is kept for what it says.
  if (!adv.hotKeysUnavailable.isEmpty() || adv.watchHotKeys) {
    // The text may be empty here, when only the watch is set; refreshHotKeys fills the line later.
    hotKeysNote_ = addNote(adv.hotKeysUnavailable);
    setY(y() + 4);
  }
  if (adv.watchHotKeys) {
    // The watch may call after the pane has gone, so the callback tests alive before it touches
    // this. The test works only while the pane is the sole strong owner of alive_: a lambda that
    // captured the shared pointer itself would keep it from ever expiring. The other delayed
    // callbacks here follow the same rule.
    std::weak_ptr<bool> alive = alive_;
    hotKeysWatch_ = adv.watchHotKeys([this, alive] {
      if (!alive.expired()) refreshHotKeys();
    });
  }
  // Sets the first state of the note and the recorders, so it has to come after all of them are
  // built. Later calls come from the watch.
  refreshHotKeys();
  bind(PrefBinding::checkBox(addCheckBox(L("Use Gmail Shortcuts")), prefs, PrefKey::useGmailShortcut, &P::PrefUseGmailShortCut,
                             &P::SaveUseGmailShortcut, QStringLiteral("GeneralPref_ChangeGmailKey"), usage()));
  addGap(6);
  addLabel(L("Contacts:"));
  bind(PrefBinding::checkBox(addCheckBox(L("Sync on Start")), prefs, PrefKey::syncContacts, &P::PrefUseSyncContacts,
                             &P::SavePrefUseSyncContacts, QStringLiteral("Advanced_SynchContacts"), usage()));
  if (adv.contactSources && adv.setContactSources) {
    // The system contacts' place: a setting of the user defaults, outside the preference archive.
    KPopUpButton* sources = addTaggedPopUp(QStringLiteral("ContactsSourceMenu"),
                                           {{L("Contacts folder"), 0}, {L("GNOME Contacts"), 1}, {L("Contacts folder and GNOME Contacts"), 2}}, 260);
    // The stored source is selected before the action is set, so showing it cannot write the
    // setting back.
    sources->selectItemWithTag(adv.contactSources());
    sources->setAction([this](KPopUpButton* sender) {
      if (const auto set = this->ports().advanced.setContactSources) set(int(sender->selectedTag()));
      if (this->ports().usage) this->ports().usage(QStringLiteral("Advanced_ContactsSource"));
    });
  }
  if (adv.contactsFolder && adv.setContactsFolder) buildContactsFolder();
  if (adv.cardDavBooks.lines) {
    // The CardDAV servers whose books are kept in step with the contacts folder.
    addLabel(L("CardDAV books:"));
    // This row is placed by hand, so y() has to be moved on by its height before the next row is
    // added.
    cardDavBooks_ = new CardDavBooksRow(QPointF(kControlX, y()), adv.cardDavBooks);
    addSubview(cardDavBooks_);
    setY(y() + CardDavBooksRow::kHeight + 4);
  }
  bind(PrefBinding::checkBox(addCheckBox(L("Invert Addresses")), prefs, PrefKey::useInvertedAddresses, &P::PrefUseInvertedAddresses,
                             &P::ShowUseInvertedAddresses, QStringLiteral("GeneralPref_UseInvertedAddresses"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Mark Sent Messages as Read")), prefs, PrefKey::useAutoreadSent, &P::PrefUseAutoreadSent,
                             &P::SavePrefUseAutoReadSent, QStringLiteral("GeneralPref_useAutomark"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Move To Do Messages")), prefs, PrefKey::moveInToDo, &P::PrefMoveInToDo, &P::SaveMoveInToDo,
                             QStringLiteral("GeneralPref_useMoveTodo"), usage()));
  buildWebPictures();
  addGap(6);
  addLabel(L("Search:"));
  bind(PrefBinding::checkBox(addCheckBox(L("Include Messages in Spam")), prefs, PrefKey::showSpamInSearch, &P::PrefShowSpamInSearch,
                             &P::SaveShowSpamInSearch, QStringLiteral("GeneralPref_showSpamInSearch"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Include Messages in Trash")), prefs, PrefKey::showTrashInSearch, &P::PrefShowTrashInSearch,
                             &P::SaveShowTrashInSearch, QStringLiteral("GeneralPref_showTrashInSearch"), usage()));
  addLabel(L("Spam:"));
  KCheckBox* spam = addCheckBox(L("Use Spam Filter"));
  bind(PrefBinding::checkBox(spam, prefs, PrefKey::useSpamSieve, &P::PrefUseSpamSieve, &P::SavePrefSpamSieve,
                             QStringLiteral("Advanced_UseSpamSieve"), usage()));
  if (!adv.spamFilterUnavailable.isEmpty()) {
    // The box stays bound to its preference; it only cannot be clicked, and its tool tip gives the
    // reason.
    spam->setEnabled(false);
    spam->setToolTip(adv.spamFilterUnavailable);
  }
  addLabel(L("Advanced Graphics:"));
  bind(PrefBinding::checkBox(addCheckBox(L("Enabled (Need Restart)")), prefs, PrefKey::usegGpu, &P::PrefUseGPU, &P::SavePrefUseGPU,
                             QStringLiteral("Advanced_GPU"), usage()));
  bind(PrefBinding::checkBox(addCheckBox(L("Enable Gestures:")), prefs, PrefKey::useGesture, &P::PrefUseGesture, &P::SavePrefUseGesture,
                             QStringLiteral("GeneralPref_useGesture"), usage()));
  // The store build has no log options and no help button.
  if (adv.buildLevel != 3) {
    addLabel(L("Logs:"));
    bind(PrefBinding::checkBox(addCheckBox(L("Send Debug Data to Improve the App")), prefs, PrefKey::useLogData, &P::PrefUseLogData,
                               &P::SaveUseLogData, QStringLiteral("Advanced_UseLogData"), usage()));
    bind(PrefBinding::checkBox(addCheckBox(L("Enable Extended Logs")), prefs, PrefKey::useExtendedLog, &P::PrefUseExtendedLog,
                               &P::SavePrefExtendedLog, QStringLiteral("Advanced_UseExtendednData"), usage()));
    addHelpButton();
  }
}

AdvancedView::~AdvancedView() { *alive_ = false; }

void AdvancedView::buildContactsFolder() {
  addLabel(L("Contacts folder:"));
  // Tag 1 is the folder in use, its title left empty until showContactsFolder fills it in. Tag 2
  // is a command that opens the folder panel. The entry for the folder must stay first, since
  // showContactsFolder addresses it by index 0.
  contactsFolder_ = addTaggedPopUp(QStringLiteral("ContactsFolderMenu"), {{QString(), 1}, {L("Choose…"), 2}});
  showContactsFolder();
  std::weak_ptr<bool> alive = alive_;
  contactsFolder_->setAction([this, alive](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    // Picking the folder already in use changes nothing; only the command goes on.
    if (!item || item->tag != 2) return;
    const auto choose = ports().chooseFolder;
    // With no folder panel to open, the menu would be left on "Choose…", so the folder's entry is
    // selected again.
    if (!choose) return showContactsFolder();
    choose([this, alive](const QString& folder) {
      if (alive.expired()) return;
      // A cancelled panel, or what is not a folder, keeps the folder read now.
      const auto set = ports().advanced.setContactsFolder;
      // The chain stops at the first failure: an empty path never reaches the setter, and the
      // usage event is sent only when the setter has accepted the folder. The menu is redrawn in
      // every case, as it still rests on "Choose…".
      if (!folder.isEmpty() && set && set(folder) && ports().usage) ports().usage(QStringLiteral("Advanced_ContactsFolder"));
      showContactsFolder();
    });
  });
}

void AdvancedView::showEvent(QShowEvent* event) {
  PrefsPane::showEvent(event);
  // The folder is read again at each showing, so a change made elsewhere while the pane was hidden
  // appears. The pointer is null when the row was not built.
  if (contactsFolder_) showContactsFolder();
}

// Needs the contactsFolder port and the built menu, which it uses without a test. The constructor
// builds the row only when the port is set, and the other callers run only once the menu exists.
void AdvancedView::showContactsFolder() {
  const QString path = ports().advanced.contactsFolder();
  QList<KPopUpItem> items = contactsFolder_->items();
  const QString name = QFileInfo(path).fileName();
  // The menu shows the last part of the path and the tool tip the whole: "/srv/Contacts" reads
  // "Contacts". A path with no last part, such as "/", is shown as it is, so the entry does not
  // turn blank.
  items[0].title = name.isEmpty() ? path : name;
  contactsFolder_->setItems(items);
  contactsFolder_->selectItemAtIndex(0);
  contactsFolder_->setToolTip(QDir::toNativeSeparators(path));
}

void AdvancedView::buildWebPictures() {
  const AdvancedPorts& adv = ports().advanced;
  webPictures_ = addCheckBox(L("Find pictures on the web (Gravatar, senders' site icons)"));
  addNote(L("Sends a hash of each sender's address that has no picture to Gravatar, and asks the sender's site for its icon."));
  setY(y() + 4);
  // The box and its note are already placed, so the rows below sit at the same height with or
  // without these ports. Both are needed, one to read the setting and one to write it.
  if (!adv.webPictures || !adv.setWebPictures) {
    webPictures_->setEnabled(false);
    return;
  }
  webPictures_->setState(adv.webPictures() ? kOnState : kOffState);
  webPictures_->setActionBlock([this](KButton* box) {
    const bool on = box->state() == kOnState;
    if (const auto set = ports().advanced.setWebPictures) set(on);
    if (ports().usage) ports().usage(QStringLiteral("Advanced_WebPictures"));
  });
}

// Both buttons start work that ends in a callback, and each stays disabled until its own callback
// comes, so a second run cannot be started from here meanwhile. A port must therefore call back on
// failure too, or its button stays disabled while the pane lives.
void AdvancedView::buildButtons() {
  const AdvancedPorts& adv = ports().advanced;
  profButton_ = new KButton(QRectF(kControlX, y(), 140, 24));
  profButton_->setTitle(L("Reset Icons"));
  addSubview(profButton_);
  setY(y() + kRowHeight);
  if (!adv.resetIcons) {
    profButton_->setEnabled(false);
    profButton_->setToolTip(adv.resetIconsUnavailable);
  }
  std::weak_ptr<bool> alive = alive_;
  profButton_->setActionBlock([this, alive](KButton*) {
    const auto reset = ports().advanced.resetIcons;
    if (!reset) return;
    // Disabled before the call, not after it: a port that answers at once would otherwise have its
    // enabling undone.
    profButton_->setEnabled(false);
    reset([this, alive] {
      if (alive.expired()) return;
      profButton_->setEnabled(true);
      if (ports().usage) ports().usage(QStringLiteral("Advanced_IconProxyClean"));
    });
  });

  importButton_ = new KButton(QRectF(kControlX, y(), 140, 24));
  importButton_->setTitle(L("Sync Contacts"));
  addSubview(importButton_);
  setY(y() + kRowHeight);
  importButton_->setEnabled(bool(adv.syncContacts));
  importButton_->setActionBlock([this, alive](KButton*) {
    const auto sync = ports().advanced.syncContacts;
    if (!sync) return;
    // Disabled until the import has ended and its sheet is shown.
    importButton_->setEnabled(false);
    // The usage event is sent when the import ends, not at the click, and not at all if the pane
    // has gone by then.
    sync([this, alive](qint64 addresses, qint64 groups) {
      if (alive.expired()) return;
      importButton_->setEnabled(true);
      showImport(addresses, groups);
      if (ports().usage) ports().usage(QStringLiteral("Advanced_ImportAddress"));
    });
  });
}

void AdvancedView::showImport(qint64 addresses, qint64 groups) {
  // With 12 addresses and 3 groups this gives "12 addresses, 3 groups imported ". The text is also
  // kept in a member, so it outlives the alert.
  lastImportText_ = L("%1 addresses, %2 groups imported ").arg(addresses).arg(groups);
  auto* alert = new KAlert(window());
  alert->setMessageText(L("Addresses Import"));
  alert->setInformativeText(lastImportText_);
  alert->addButtonWithTitle(L("Ok"));
  // The alert is not owned by this pane's code after this; it deletes itself once the sheet's
  // handler runs.
  alert->beginSheet(qobject_cast<KWindow*>(window()), [alert](int) { alert->deleteLater(); });
}

// Slot 0 is the new message shortcut and slot 1 the one that shows the app; the same numbers go to
// the ports. A new combination passes two gates: the validator's check first, then setHotKey,
// which can still refuse it when it is really registered.
void AdvancedView::buildRecorder(int slot) {
  const AdvancedPorts& adv = ports().advanced;
  auto* recorder = new KShortcutRecorder(QRectF(kControlX, y(), 170, 22));
  recorder->setAccessibleName(slot == 0 ? L("New Message") : L("Show App"));
  addSubview(recorder);
  auto* label = new KLabel(QRectF(kControlX + 180, y() + 3, 10, 18));
  label->setStringValue(slot == 0 ? L("New Message") : L("Show App"));
  label->sizeToFit();
  addSubview(label);
  setY(y() + kRowHeight);
  recorders_[slot] = recorder;
  labels_[slot] = label;
  if (adv.hotKey)
    if (const auto value = adv.hotKey(slot)) recorder->setValue(value->first, value->second);
  // Without a setter the recorder still shows its value but gets no handlers, and refreshHotKeys
  // disables it.
  if (!adv.setHotKey) return;
  recorder->setCheck([this, slot](int key, int modifiers) -> std::optional<QString> {
    const AdvancedPorts& a = ports().advanced;
    // Key 0 means no shortcut, so clearing a slot is accepted without asking the validator. An
    // empty result accepts, a text refuses.
    if (!key || !a.validator) return std::nullopt;
    const std::uint64_t self = a.hotKeyToken ? a.hotKeyToken(slot) : 0;
    const auto refusal = a.validator->check(key, modifiers, self);
    if (!refusal) return std::nullopt;
    refuse(key, modifiers, *refusal);
    return ShortcutValidator::informativeText(*refusal);
  });
  recorder->setRecorded([this, slot, recorder](int key, int modifiers) {
    // An empty result means the combination was taken. Otherwise the recorder already shows the
    // refused one and has to be set back by hand, to 0 and 0 when the slot held nothing.
    const auto refusal = ports().advanced.setHotKey(slot, key, modifiers);
    if (!refusal) return;
    // The desktop refused the grab: the old value stays.
    const auto old = ports().advanced.hotKey ? ports().advanced.hotKey(slot) : std::nullopt;
    recorder->setValue(old ? old->first : 0, old ? old->second : 0);
    QApplication::beep();
    // The beep above is separate because refuse returns silently for a combination that is not
    // allowed.
    refuse(key, modifiers, *refusal);
    // As with any refusal, the user goes on with another combination.
    recorder->beginRecording();
  });
}

void AdvancedView::refreshHotKeys() {
  const AdvancedPorts& adv = ports().advanced;
  // The live note wins over the fixed text, so a problem that appears or ends later is followed.
  const QString note = adv.hotKeysNote ? adv.hotKeysNote() : adv.hotKeysUnavailable;
  // The desktop's own words for what it bound: they may differ from the combination asked for,
  // and the user may change them in the desktop's settings. Told in the note's line, which has
  // the room the titles beside the recorders have not.
  QStringList bound;
  // Slots the desktop reports nothing for are left out. If only slot 0 is bound, as Ctrl+Alt+N,
  // the list holds the single entry "New Message as Ctrl+Alt+N".
  for (int slot : {0, 1}) {
    const QString trigger = adv.hotKeyBound ? adv.hotKeyBound(slot) : QString();
    if (!trigger.isEmpty()) bound << L("%1 as %2").arg(slot == 0 ? L("New Message") : L("Show App"), trigger);
  }
  if (hotKeysNote_) {
    // The condition covers both tests before the question mark: a note about a problem hides the
    // bound list, and with neither the line becomes empty.
    hotKeysNote_->setStringValue(!note.isEmpty() || bound.isEmpty() ? note : L("Bound by the desktop: %1.").arg(bound.join(QStringLiteral("; "))));
    // Fitting comes first, so the width limit below only cuts texts that are too long. In a pane
    // 600 wide with the note at x 200, the limit is 600 - 200 - 12 = 388.
    hotKeysNote_->sizeToFit();
    // Never wider than the pane; the whole text in its tool tip.
    hotKeysNote_->setFrame(QRectF(hotKeysNote_->frame().topLeft(), QSizeF(std::min(hotKeysNote_->frame().width(), frame().width() - hotKeysNote_->frame().x() - 12),
                                                                          hotKeysNote_->frame().height())));
    hotKeysNote_->setToolTip(hotKeysNote_->stringValue());
  }
  for (int slot : {0, 1}) {
    KShortcutRecorder* recorder = recorders_[slot];
    if (!recorder) continue;
    // Any note text at all disables both recorders, so the hotKeysNote port must return an empty
    // string while hot keys work.
    const bool usable = note.isEmpty() && adv.setHotKey;
    // A recording under way is ended before the recorder is disabled, so it is not left waiting
    // for keys it should no longer take.
    if (!usable && recorder->isRecording()) recorder->endRecording();
    recorder->setEnabled(usable);
    if (!usable) recorder->setToolTip(note);
    const QString trigger = adv.hotKeyBound ? adv.hotKeyBound(slot) : QString();
    // An empty trigger clears the tool tip, so a binding that has ended is not shown any longer.
    labels_[slot]->setToolTip(trigger.isEmpty() ? QString() : L("Bound by the desktop as %1").arg(trigger));
  }
}

// Called both by the check and after a failed registration, so the two kinds of refusal look the
// same to the user.
void AdvancedView::refuse(int key, int modifiers, const ShortcutValidator::Refusal& refusal) {
  // A combination no shortcut may be only beeps; one that something holds names it.
  if (refusal.kind == ShortcutValidator::Refusal::Kind::NotAllowed) return;
  const QString title = ShortcutValidator::alertTitle(key, modifiers);
  const QString text = ShortcutValidator::informativeText(refusal);
  // Title and text are kept together, parted by a line break. A refusal that returned above leaves
  // the previous value in place.
  lastRefusal_ = title + QLatin1Char('\n') + text;
  auto* alert = new KAlert(window());
  alert->setAlertStyle(KAlert::Style::critical);
  alert->setMessageText(title);
  alert->setInformativeText(text);
  alert->addButtonWithTitle(L("OK"));
  alert->beginSheet(qobject_cast<KWindow*>(window()), [alert](int) { alert->deleteLater(); });
}

}  // namespace skylark
