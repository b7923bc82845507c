// The General pane.
#include "settings/prefs/GeneralView.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "core/LogSink.h"
#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"

namespace skylark {

namespace {

using P = PreferenceModel;

}  // namespace

// The codes are stored and compared exactly as spelled here, mixed forms such as "HU-hu" and
// "pt_Pt" included. Changing a spelling would leave a choice stored earlier without a matching
// item in the pop-up.
const QList<QPair<QString, QString>>& GeneralView::languages() {
  static const QList<QPair<QString, QString>> list = {
      {QStringLiteral("English"), QStringLiteral("en")},
      {QStringLiteral("Français"), QStringLiteral("fr_FR")},
      {QStringLiteral("Deutsch"), QStringLiteral("de")},
      {QStringLiteral("Español"), QStringLiteral("es")},
      {QStringLiteral("Catalan"), QStringLiteral("ca")},
      {QStringLiteral("Italiano"), QStringLiteral("it")},
      {QStringLiteral("Serbian"), QStringLiteral("sr")},
      {QStringLiteral("Hebrew"), QStringLiteral("he")},
      {QStringLiteral("Greek"), QStringLiteral("el")},
      {QStringLiteral("日本語"), QStringLiteral("ja")},
      {QStringLiteral("中文简体"), QStringLiteral("zh-Hans")},
      {QStringLiteral("正體中文"), QStringLiteral("zh-Hant")},
      {QStringLiteral("한국어"), QStringLiteral("ko")},
      // The first letter is the Latin capital P, as the list has always shown it.
      {QStringLiteral("P") + QStringLiteral("усский"), QStringLiteral("ru")},
      {QStringLiteral("Português"), QStringLiteral("pt_Pt")},
      {QStringLiteral("Brazilian"), QStringLiteral("pt_BR")},
      {QStringLiteral("Latin America"), QStringLiteral("es_419")},
      {QStringLiteral("Galiacian"), QStringLiteral("gl")},
      {QStringLiteral("Nederlands"), QStringLiteral("nl")},
      {QStringLiteral("Suomi"), QStringLiteral("fi")},
      {QStringLiteral("Romanian"), QStringLiteral("ro")},
      {QStringLiteral("Swedish"), QStringLiteral("sv")},
      {QStringLiteral("Danish"), QStringLiteral("da")},
      {QStringLiteral("Norsk"), QStringLiteral("nn-NO")},
      {QStringLiteral("Čeština"), QStringLiteral("cs")},
      {QStringLiteral("Polski"), QStringLiteral("pl")},
      {QStringLiteral("Hungarian"), QStringLiteral("HU-hu")},
      {QStringLiteral("Burmese"), QStringLiteral("my")},
      {QStringLiteral("Turkish"), QStringLiteral("tr")},
  };
  return list;
}

// With "en", "de" stored the answer is "de". The pop-up stores a list of one code, so its own
// choice is also the last element.
QString GeneralView::currentLanguage(const QStringList& stored) { return stored.isEmpty() ? QString() : stored.last(); }

// The rows are added without coordinates, so the order of the calls is the order in the pane. Each
// bind ties one control to its preference key, the model's reader and writer, and the event name
// reported through usage.
GeneralView::GeneralView(PrefsPorts ports) : PrefsPane(kSize, std::move(ports)) {
  // The parameter named ports has been moved into the base class by now and hides the accessor of
  // the same name, hence the explicit this.
  const auto prefs = this->ports().prefs;
  buildLanguages();

  addGap(6);
  addLabel(L("System:"));
  bind(PrefBinding::checkBox(addCheckBox(L("Unified Inbox")), prefs, PrefKey::useAllInboxAccount, &P::PrefUseAllAccounts,
                             &P::SavePrefUseAllAccounts, QStringLiteral("GeneralPref_UnifiedInbox"), usage()));
  // The tag is what is read and stored, not the title or the position, so titles can be translated
  // freely.
  bind(PrefBinding::popUpByTag(addTaggedPopUp(QStringLiteral("DockMenu"), {{L("Dock + Status menu"), 0}, {L("Dock"), 1}, {L("Status"), 2}}),
                               prefs, PrefKey::dockIconStatus, &P::PrefDockIconStatus, &P::SaveDockIconStatus,
                               QStringLiteral("GeneralPref_ChangeDock"), usage()));
  addHelpButton();
  buildDefaultClient();
  bind(PrefBinding::checkBox(addCheckBox(L("Use Delete Key (Backspace) for Move To Trash")), prefs, PrefKey::useInvertArchive,
                             &P::PrefUseInvertedArchive, &P::SaveUseInvertArchive, QStringLiteral("GeneralPref_UseInvertArchive"),
                             usage()));
  addNote(L("By default, Delete key archives the message."));
  bind(PrefBinding::checkBox(addCheckBox(L("Sounds")), prefs, PrefKey::useInteractionSound, &P::PrefUseInteractionSound,
                             &P::SaveUseInteractionSound, QStringLiteral("GeneralPref_useInteractionSound"), usage()));
  // The writer is wrapped in a lambda that turns the box's bool into the number 1 or 0.
  bind(PrefBinding::checkBox(
      addCheckBox(L("Open Links in Background")), prefs, PrefKey::openLinkInBackground, &P::PrefUseOpenLinkInBackground,
      [](P& p, bool on) { p.SaveOpenLinkInBackGround(on ? 1 : 0); }, QStringLiteral("GeneralPref_openLinkBackground"), usage()));

  addGap();
  addLabel(L("Mark as Read:"));
  // The tags are not in menu order: the third item, a delay of 1 second, has tag 6 and the fourth
  // has tag 5. Items may be moved, but a changed tag would give choices already stored another
  // meaning.
  bind(PrefBinding::popUpByTag(addTaggedPopUp(QStringLiteral("MarkMenu"), {{L("Click on the Message"), 0},
                                         {L("Mark on Click Delay 0.5 Sec"), 1},
                                         {L("Mark on Click Delay 1 Sec"), 6},
                                         {L("Mark on Click Delay 3 Sec"), 5},
                                         {L("Opening the Message"), 2},
                                         {L("Manually Mark as Read"), 3},
                                         {L("Mark Single Message in Conversations"), 4}},
                                        300),
                               prefs, PrefKey::useMarkOnClick, &P::PrefMarkOnClick, &P::SaveUseMarkOnClick,
                               QStringLiteral("GeneralPref_ChangeMark"), usage()));
  addGap();
  buildDownloadFolder();
}

// Marks the stored language and saves a new choice as a list of one code, replacing the whole
// stored list. This pop-up goes straight to the defaults instead of through a PrefBinding.
void GeneralView::buildLanguages() {
  addLabel(L("Languages:"));
  QList<KPopUpItem> items;
  // All items share tag 0; the language code in the represented object is what tells them apart.
  for (const auto& [title, code] : languages()) items << item(title, 0, code);
  KPopUpButton* popUp = addPopUp(QStringLiteral("Languages"), items, 200);
  // The plain pointer is captured by the queued write below, so a defaults object passed in
  // through the ports must outlive that write.
  UserDefaults* defaults = ports().defaults ? ports().defaults : &UserDefaults::standard();
  const QString current = currentLanguage(defaults->stringListValue(kLanguagesKey));
  // Starts with nothing selected, so that a stored code missing from the list is not shown as some
  // other language. A stored "fr", for instance, does not equal "fr_FR" and selects nothing.
  popUp->selectItemAtIndex(-1);
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].representedObject.toString() == current) {
      popUp->selectItemAtIndex(i);
      break;
    }
  }
  // Once per run in which the window is opened: the pane is built at the first opening.
  if (const KPopUpItem* selected = popUp->selectedItem(); selected && ports().usageWithLabel)
    ports().usageWithLabel(QStringLiteral("Lang"), selected->title);
  auto queue = ports().prefs ? ports().prefs->queue() : nullptr;
  popUp->setAction([defaults, queue](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    if (!item) return;
    // The code is copied out of the item now, because the write may run later, when the pop-up's
    // items may have changed or gone.
    const QString code = item->representedObject.toString();
    // The defaults file is written on the store's queue, never on the main thread.
    auto write = [defaults, code] {
      if (const Error e = defaults->setValue(kLanguagesKey, QStringList{code}); !e.ok())
        SystemLog(kLogWordError, QStringLiteral("The language choice was not kept: %1").arg(e.description));
    };
    if (queue) {
      queue->async(write);
    } else {
      // Without a preference store there is no queue, so the write runs at once on the calling
      // thread.
      write();
    }
  });
  addNote(L("(Requires Restart)"));
}

// Keeps the plain title in a member, because a check replaces it with the "checking…" text and
// showDefaultClient has to put it back.
void GeneralView::buildDefaultClient() {
  defaultClientTitle_ = L("Set as Default Client");
  defaultClient_ = addCheckBox(defaultClientTitle_);
  defaultClientNote_ = addNote(QString());
  defaultClientNote_->setHidden(true);
  const auto prefs = ports().prefs;
  std::weak_ptr<bool> alive = alive_;
  defaultClient_->setActionBlock([this, prefs, alive](KButton* sender) {
    if (!prefs) return;
    const bool on = sender->state() == kOnState;
    // Disabled until xdg-mime is done, then the desktop is asked how it really is.
    defaultClient_->setEnabled(false);
    // The answer may come after the pane is gone, so alive is tested before any member is touched.
    // Success or failure, the desktop is then asked again: a box ticked by the click goes back to
    // unticked if the change did not take hold.
    prefs->SaveDefaultClient(on, [this, alive](Error e) {
      if (alive.expired()) return;
      if (!e.ok()) {
        defaultClientNote_->setStringValue(L("Skylark could not be made the default mail program: %1").arg(e.description));
        defaultClientNote_->sizeToFit();
        defaultClientNote_->setHidden(false);
      } else {
        defaultClientNote_->setHidden(true);
      }
      recheckDefaultClient();
    });
    if (ports().usage) ports().usage(QStringLiteral("GeneralPref_DefaultClient"));
  });
  // Comes after the box is made, since recheckDefaultClient returns at once while there is none.
  recheckDefaultClient();
}

void GeneralView::recheckDefaultClient() {
  const auto prefs = ports().prefs;
  if (!prefs || !defaultClient_) return;
  defaultClient_->setEnabled(false);
  defaultClient_->setTitle(L("Set as Default Client (checking…)"));
  // Numbers the questions so that a late answer can be told from the current one. If question 2 is
  // asked while 1 is still open, the answer to 1 finds the counter at 2 and is dropped, and the
  // box stays disabled until 2 is answered.
  const quint64 question = ++defaultClientQuestion_;
  std::weak_ptr<bool> alive = alive_;
  prefs->PrefDefaultClient([this, alive, question](bool isDefault) {
    // The order of the tests matters: the counter is a member and may be read only once the pane
    // is known to exist.
    if (alive.expired() || question != defaultClientQuestion_) return;
    showDefaultClient(isDefault);
  });
}

// Undoes all that recheckDefaultClient did to the box: title, state and enabling. Only the answer
// to the newest question gets here.
void GeneralView::showDefaultClient(bool isDefault) {
  defaultClient_->setTitle(defaultClientTitle_);
  defaultClient_->setState(isDefault ? kOnState : kOffState);
  defaultClient_->setEnabled(true);
}

// The menu has two items: the present folder, shown by the last part of its path
// ("/home/me/Downloads" appears as "Downloads"), and "Others…", which opens the chooser.
void GeneralView::buildDownloadFolder() {
  addLabel(L("Attachments Location:"));
  const auto prefs = ports().prefs;
  const QString path = prefs ? prefs->PrefCustomDownloadPath() : QString();
  KPopUpButton* popUp = addTaggedPopUp(QStringLiteral("UpdateMenu"), {{QFileInfo(path).fileName(), 1}, {L("Others…"), 2}});
  popUp->selectItemAtIndex(0);
  auto choose = ports().chooseFolder;
  std::weak_ptr<bool> alive = alive_;
  popUp->setAction([prefs, choose, alive, popUp](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    // Choosing the folder already shown has tag 1 and does nothing.
    if (!item || item->tag != 2 || !choose || !prefs) return;
    choose([prefs, alive, popUp](const QString& folder) {
      // A cancelled chooser, or a folder with no name of its own, saves nothing.
      const QString name = QFileInfo(folder).fileName();
      if (folder.isEmpty() || name.isEmpty()) return;
      // Saved before the alive test, so a folder chosen while the pane was closing is still kept;
      // only the menu update needs the pane.
      prefs->SaveCustomDownloadPath(folder);
      if (alive.expired()) return;
      QList<KPopUpItem> items = popUp->items();
      // The title is read back from the store, so the menu shows the path the store reports and
      // not merely the one chosen.
      items[0].title = QFileInfo(prefs->PrefCustomDownloadPath()).fileName();
      popUp->setItems(items);
      // "Others…" is the item the user picked, so the selection has to be moved back to the
      // folder.
      popUp->selectItemAtIndex(0);
    });
  });
}

}  // namespace skylark
