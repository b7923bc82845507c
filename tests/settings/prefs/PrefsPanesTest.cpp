// The four panes over a real store in a temporary folder: what each control shows on a fresh
// store, what a user's action stores and which usage event follows, and that a control follows a
// change made elsewhere.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <thread>
#include <optional>

#include "accounts/AccountServices.h"
#include "core/PreferenceTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KShortcutRecorder.h"
#include "settings/prefs/AdvancedView.h"
#include "settings/prefs/GeneralView.h"
#include "settings/prefs/InteractionView.h"
#include "settings/prefs/LayoutView.h"
#include "settings/prefs/NotificationView.h"
#include "settings/prefs/ThemeSampleDelegate.h"
#include "support/WaitFor.h"
#include "ui/appearance/ThemeController.h"

namespace skylark {
namespace {

// The real theme list, as the program's controller makes it.
class ThemeLogic : public testing::FakeLogic {
 public:
  using FakeLogic::FakeLogic;
  // The theme tests depend on this list: picking "Pro" must store tag 3, and tag 5 must show as
  // "Starry Night".
  std::shared_ptr<ThemeList> MakeThemeController() const override { return std::make_shared<ThemeController>(); }
};

// Each test gets a store of its own, and panes made from ports() write to that one store. Usage
// events and played sounds gather in two lists shared by all panes of a test, so a check for an
// exact list clears it first or counts from the start.
class PrefsPanesTest : public testing::PreferenceTest {
 protected:
  void SetUp() override {
    PreferenceTest::SetUp();
    // The logic with the real themes is put in place before the store is loaded, and both come
    // after the base class's set-up, whose members they use.
    logic = std::make_shared<ThemeLogic>(general);
    prefs = load();
  }
  // Returns a new value at each call, so a test can replace single ports before it hands them to a
  // pane. The lambdas refer back to the fixture and record instead of acting.
  PrefsPorts ports() {
    PrefsPorts p;
    p.prefs = prefs;
    p.usage = [this](const QString& e) { events << e; };
    // An event with a label is kept as one string: "Lang" with "Français" becomes "Lang:Français".
    p.usageWithLabel = [this](const QString& a, const QString& l) { events << a + QLatin1Char(':') + l; };
    p.defaults = defaults.get();
    // One account, one alias and one entry whose address is only blanks. The identity pop-ups put
    // "Selected Account" first, so these three stand at indexes 1, 2 and 3.
    p.identities = [] {
      return QList<PrefsIdentity>{{QStringLiteral("ann@example.org"), QStringLiteral("ann@example.org"), false},
                                  {QStringLiteral("Ann Work <work@example.org>"), QStringLiteral("work@example.org"), true},
                                  {QStringLiteral("Blank"), QStringLiteral("   "), true}};
    };
    p.playSound = [this](const QString& name) { played << name; };
    return p;
  }
  std::shared_ptr<PreferenceModel> prefs;
  QStringList events, played;
};

// One row of the check box tables: the box, the preference it writes, its first state and the
// single usage event a click sends.
struct BoxCase {
  const char* title;
  PrefKey key;
  bool fresh;  // what a fresh store shows
  const char* event;
};

// Clicks each box once and compares the control, the store and the events. Every box is left
// flipped, so code after the call works on a changed store. A failed ASSERT leaves only this
// helper, not the test that called it.
void checkBoxes(PrefsPane& pane, PreferenceModel& prefs, QStringList& events, const std::vector<BoxCase>& cases) {
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.title);
    KCheckBox* box = pane.checkBoxTitled(QString::fromUtf8(c.title));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->state() == kOnState, c.fresh);
    // Drops what building the pane or the case before has sent, so that the comparison below
    // proves this click sent exactly one event.
    events.clear();
    box->performClick();
    const ArchiveValue v = prefs.value(c.key);
    // The click must store the opposite of the fresh state: a box that starts ticked ends with 0,
    // one that starts clear ends with a value other than 0.
    EXPECT_EQ(v.toInt64(0) != 0, !c.fresh);
    EXPECT_EQ(events, QStringList{QString::fromUtf8(c.event)});
    EXPECT_EQ(box->state() == kOnState, !c.fresh);  // the store's notice shows the same state
  }
}

// One row of the pop-up tables. Rows for the same menu run in order on one store, so a later row
// starts from what the earlier one picked.
struct PopUpCase {
  const char* menu;
  // -2 skips this check, for a menu that an earlier row has already changed. It can't be -1, which
  // is the index of a pop-up with nothing selected.
  int fresh;      // the index a fresh store selects
  const char* pick;  // the item the user chooses, by title
  PrefKey key;
  // Its type also chooses the comparison: a string is compared as text, anything else as an
  // integer.
  ArchiveValue stored;
  const char* event;  // "" for none
};

// Finds the item by its title, picks it as a user would and compares the store, the events and the
// selection. Picking by title keeps the tables valid when items move, while `fresh` still fixes
// the place of the first selection.
void popUps(PrefsPane& pane, PreferenceModel& prefs, QStringList& events, const std::vector<PopUpCase>& cases) {
  for (const PopUpCase& c : cases) {
    SCOPED_TRACE(std::string(c.menu) + " " + c.pick);
    KPopUpButton* popUp = pane.popUpNamed(QString::fromUtf8(c.menu));
    ASSERT_TRUE(popUp);
    if (c.fresh != -2) {
      EXPECT_EQ(popUp->indexOfSelectedItem(), c.fresh);
    }
    int index = -1;
    for (int i = 0; i < popUp->numberOfItems(); ++i)
      if (popUp->items()[i].title == QString::fromUtf8(c.pick)) index = i;
    // A title that is not in the menu leaves the index at -1 and stops here, before anything is
    // picked.
    ASSERT_GE(index, 0);
    events.clear();
    popUp->pickItemAtIndex(index);
    const ArchiveValue v = prefs.value(c.key);
    if (c.stored.type() == ArchiveValue::Type::String) {
      EXPECT_EQ(v.toString(), c.stored.toString());
    } else {
      EXPECT_EQ(v.toInt64(0), c.stored.toInt64(0));
    }
    // An empty event text stands for silence: the list must then be empty, not merely lack a
    // certain name.
    EXPECT_EQ(events, *c.event ? QStringList{QString::fromUtf8(c.event)} : QStringList{});
    EXPECT_EQ(popUp->indexOfSelectedItem(), index);
  }
}

TEST_F(PrefsPanesTest, GeneralPane) {
  // Stored before the pane is made, because the pane reports the language while it is being built.
  ASSERT_TRUE(defaults->setValue(GeneralView::kLanguagesKey, QStringList{"de", "fr_FR"}).ok());
  GeneralView pane(ports());
  // Built: "Lang" once, for the last of the stored codes.
  EXPECT_EQ(events, QStringList{"Lang:Français"});
  checkBoxes(pane, *prefs, events,
             {{"Unified Inbox", PrefKey::useAllInboxAccount, true, "GeneralPref_UnifiedInbox"},
              {"Use Delete Key (Backspace) for Move To Trash", PrefKey::useInvertArchive, false, "GeneralPref_UseInvertArchive"},
              {"Sounds", PrefKey::useInteractionSound, true, "GeneralPref_useInteractionSound"},
              {"Open Links in Background", PrefKey::openLinkInBackground, false, "GeneralPref_openLinkBackground"}});
  // The stored numbers are neither indexes nor seconds: a delay of 1 second is stored as 6, 3
  // seconds as 5 and opening the message as 2. A changed mapping would give existing stores
  // another meaning.
  popUps(pane, *prefs, events,
         {{"DockMenu", 0, "Status", PrefKey::dockIconStatus, qint64(2), "GeneralPref_ChangeDock"},
          {"MarkMenu", 0, "Mark on Click Delay 1 Sec", PrefKey::useMarkOnClick, qint64(6), "GeneralPref_ChangeMark"},
          {"MarkMenu", -2, "Mark on Click Delay 3 Sec", PrefKey::useMarkOnClick, qint64(5), "GeneralPref_ChangeMark"},
          {"MarkMenu", -2, "Opening the Message", PrefKey::useMarkOnClick, qint64(2), "GeneralPref_ChangeMark"}});
  // A language choice writes one code, off the main thread, and sends no event.
  KPopUpButton* languages = pane.popUpNamed(QStringLiteral("Languages"));
  ASSERT_TRUE(languages);
  events.clear();
  // The whole list is replaced: "de" and "fr_FR" were stored, and only "de" is left.
  languages->pickItemAtIndex(2);
  // The choice is written on another thread, so the defaults are read only after the pending saves
  // are through.
  ASSERT_TRUE(prefs->flushSaves().ok());
  EXPECT_EQ(defaults->stringListValue(GeneralView::kLanguagesKey), QStringList{"de"});
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(PrefsPanesTest, AStoredModeNoItemHasSelectsNothingAndStaysStored) {
  // 42 stands for a mode that no item carries. The pane must show no selection and must not write
  // a mode of its own over it just by being opened.
  prefs->SaveUseMarkOnClick(42);
  GeneralView pane(ports());
  EXPECT_EQ(pane.popUpNamed(QStringLiteral("MarkMenu"))->indexOfSelectedItem(), -1);
  EXPECT_EQ(prefs->PrefMarkOnClick(), 42);
}

TEST_F(PrefsPanesTest, ComposingPane) {
  // Set before the pane is built, to show that a stored value above 1 counts as ticked.
  prefs->SavePrefUseExtendedRecipients(2);
  InteractionView pane(ports());
  KCheckBox* extended = pane.checkBoxTitled(QStringLiteral("Extended Headers"));
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->state(), kOnState);  // 2 shows ticked
  // A click writes only 0 or 1, so the 2 does not come back: the store goes from 2 to 0 and then
  // to 1.
  extended->performClick();
  EXPECT_EQ(prefs->value(PrefKey::extendedRecipients).toInt64(), 0);
  extended->performClick();
  EXPECT_EQ(prefs->value(PrefKey::extendedRecipients).toInt64(), 1);
  checkBoxes(pane, *prefs, events,
             {{"Reply All by default ", PrefKey::useReplayAll, false, "GeneralPref_UseReplayAll"},
              {"Use Send And Archive", PrefKey::useSendAndArchive, true, "GeneralPref_sendAndArchiveKey"},
              {"Priority", PrefKey::usePriority, false, "LayoutPref_usePriority"},
              {"Autocorrection", PrefKey::useAutocorrection, true, "GeneralPref_UseAutocorrection"},
              {"Capitalize First Word", PrefKey::useCapitalize, true, "GeneralPref_UseCapitalize"},
              {"Spelling Smart Insert", PrefKey::useSmartInsert, true, "GeneralPref_UseSmartInsert"}});
  // "Priority" lays the main window out again.
  EXPECT_TRUE(calls().contains("layout"));
  // Titles are compared exactly, so the alias needs its four leading blanks. The delay is stored
  // as plain seconds, 60 or 0, and "Selected Account" is stored as an empty address.
  popUps(pane, *prefs, events,
         {{"UpdateMenu", 0, "After Quote", PrefKey::singaturePositionDown, qint64(1), "GeneralPref_SugnaturePosition"},
          {"SendDelayMenu", 0, "60 sec", PrefKey::sendDelay, qint64(60), "Advanced_ChangeSendDelay"},
          {"SendDelayMenu", -2, "No Delay", PrefKey::sendDelay, qint64(0), "Advanced_ChangeSendDelay"},
          // The identities: an alias stores its own address; no usage event.
          {"AccMailReplyMenuSaved", 0, "    Ann Work <work@example.org>", PrefKey::defualtReplier, QStringLiteral("work@example.org"), ""},
          {"AccMailSenderMenuSaved", 0, "ann@example.org", PrefKey::defualtSender, QStringLiteral("ann@example.org"), ""},
          {"AccMailSenderMenuSaved", -2, "Selected Account", PrefKey::defualtSender, QStringLiteral(""), ""}});
  // Reads the 1 stored by the "After Quote" row through the model's own getter, so that the key
  // and the getter are known to agree.
  EXPECT_TRUE(prefs->PrefUseSignatureDown());
  // An address made only of blanks is not stored.
  KPopUpButton* lastChance = pane.popUpNamed(QStringLiteral("AccMailSenderMenuSaved2"));
  // Gives the preference a known address first. Index 3 is the entry with the blank address, and
  // picking it must leave this address in place.
  prefs->SaveSenderLastChance(QStringLiteral("ann@example.org"));
  lastChance->pickItemAtIndex(3);
  EXPECT_EQ(prefs->SavedSenderLastChance(), "ann@example.org");
}

// The identity pop-ups list the accounts as they are now: a stored address finds its item whatever
// its case, and once the account holding it is switched off the pop-up falls back to "Selected
// Account", which is stored.
TEST_F(PrefsPanesTest, TheIdentityPopUpsFollowTheAccountsBeingSwitchedOff) {
  // Shared between the test and the port, so that removing an entry here changes what the pane
  // gets the next time it asks.
  auto listed = std::make_shared<QList<PrefsIdentity>>(QList<PrefsIdentity>{
      {QStringLiteral("ann@example.org"), QStringLiteral("ann@example.org"), false},
      {QStringLiteral("Ann Work <work@example.org>"), QStringLiteral("work@example.org"), true}});
  PrefsPorts p = ports();
  p.identities = [listed] { return *listed; };
  prefs->SaveSender(QStringLiteral("WORK@example.org"));
  InteractionView pane(p);
  KPopUpButton* sender = pane.popUpNamed(QStringLiteral("AccMailSenderMenuSaved"));
  ASSERT_TRUE(sender && sender->selectedItem());
  EXPECT_EQ(sender->selectedItem()->representedObject.toString(), "work@example.org");
  EXPECT_EQ(prefs->SavedSender(), "WORK@example.org");

  listed->removeLast();
  // Shortening the list does not reach the pane by itself; this notice makes it ask for the
  // identities again.
  NotificationCenter::defaultCenter().post(Notification(kEnabledDisabledAccount));
  // The pop-up is filled again through the main queue, so the test runs the queue until two items
  // are left: "Selected Account" and ann's.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return sender->items().size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(sender->indexOfSelectedItem(), 0);
  // Here the pane does write: the account behind the address is gone, so the stored address is
  // emptied to match the selection.
  EXPECT_EQ(prefs->SavedSender(), "");
  // The others never held the address: they keep what they store.
  EXPECT_EQ(pane.popUpNamed(QStringLiteral("AccMailReplyMenuSaved"))->indexOfSelectedItem(), 0);
}

TEST_F(PrefsPanesTest, AppearancePane) {
  LayoutView pane(ports());
  // The clicks add up on one store: at the end conversations are off and remote images load. The
  // checks below therefore see these settings, not fresh ones.
  checkBoxes(pane, *prefs, events,
             {{"Show Account Description", PrefKey::useShowAccountName, false, "LayoutPref_AccountName"},
              {"Show Accounts Badge", PrefKey::useBaloons, true, "LayoutPref_useBaloons"},
              {"Show Unread or Count", PrefKey::useInboxCount, false, "LayoutPref_useInboxCount"},
              {"Show Badge in Dock", PrefKey::showDockIconNumber, true, "LayoutPref_useBaloonsIcon"},
              {"Sum Badge Counts in Dock", PrefKey::useTotalUnreadCount, true, "LayoutPref_useAllCountBadge"},
              {"Show Messages Count", PrefKey::useCountAll, false, "LayoutPref_useAllCount"},
              {"Use Conversations", PrefKey::useThread, true, "GeneralPref_ShowThreads"},
              {"Conversations in Search Results", PrefKey::SingleMessageSearch, true, "LayoutPref_useConversationSearch"},
              {"Conversations In Sent and Draft Folders", PrefKey::useThreadInSentAdnDraft, true, "GeneralPref_useThreadInsendDraft"},
              {"Directional Selection", PrefKey::directionalSelection, false, "DirectionalPref_useGesture"},
              {"Group by Subject (Requires restart)", PrefKey::subjectThreadingPreValue, false, "GeneralPref_useSubjectThread"},
              {"Use Full Width Preview ", PrefKey::useFullWidth, false, "LayoutPref_UseFullWidth"},
              {"Auto Update Conversations", PrefKey::AutoUpdateThreads, false, "GeneralPref_useAutoUpdateThreads"},
              {"Horizontal Quote", PrefKey::useInlineQuote, false, "LayoutPref_useInlineQuote"},
              // Off for a new installation: remote images tell their sender when mail is read.
              {"Autoload Remote Images", PrefKey::autoLoadImage, false, "GeneralPref_ChangeAutoLoadImages"},
              {"Show Older Messages First", PrefKey::useInvertedConversation, false, "GeneralPref_useInvertedConversation"},
              {"Expand Conversations", PrefKey::showAllExpanded, false, "GeneralPref_ShowAllExpanded"}});
  // The grouping ticked is for the next start; the one in force stays.
  EXPECT_EQ(prefs->PrefUseSubjThreading(), 0);
  // A theme is stored by its tag, not by its place: "Pro" is the second item, at index 1, and
  // stores 3.
  popUps(pane, *prefs, events,
         {{"SortMenu", 1, "Sort by Sent Date (Restart)", PrefKey::useSenderDate, qint64(1), "Advanced_ChangeSendDate"},
          {"DetectorMenu", 0, "Links", PrefKey::dataDetector, qint64(2), "LayoutPref_ChangeDetectors"},
          {"ThemeMenu", 0, "Pro", PrefKey::themeTag, qint64(3), "LayoutPref_ChangeTheme"}});
  EXPECT_EQ(prefs->Theme(), 3);
  // The model already holds the new theme, but the file may lag behind until the saves are
  // flushed, so this comes before the store is read from disk.
  ASSERT_TRUE(prefs->flushSaves().ok());
  EXPECT_EQ(onDisk()->value(PrefKey::themeTag).toInt64(), 3);
}

TEST_F(PrefsPanesTest, TheThemePopUpListsEveryThemeWithItsSampleRow) {
  LayoutView pane(ports());
  KPopUpButton* themes = pane.themePopUp();
  QStringList titles;
  for (const KPopUpItem& i : themes->items()) titles << i.title;
  EXPECT_EQ(titles, (QStringList{"Echo", "Pro", "Pro Slim", "Pro XL", "Minimal", "Starry Night", "Starry Night XL"}));
  for (int i = 0; i < themes->numberOfItems(); ++i) {
    SCOPED_TRACE(i);
    // The sample travels as item data of the combo box. An item without one gives a null image,
    // which the next check catches before its pixels are read.
    const QImage sample = themes->comboBox()->itemData(i, ThemeSampleDelegate::kSampleRole).value<QImage>();
    ASSERT_FALSE(sample.isNull());
    // Measured in logical pixels, so the check holds on any screen: at a device pixel ratio of 2
    // the image is 600 pixels wide and still counts as 300.
    EXPECT_EQ(sample.deviceIndependentSize().width(), 300);
    // Drawn: more than the white the row starts from.
    bool drawn = false;
    // Looks at every second pixel in both directions and stops at the first drawn one. The alpha
    // test is needed because a fully transparent pixel also differs from white.
    for (int y = 0; y < sample.height() && !drawn; y += 2)
      for (int x = 0; x < sample.width() && !drawn; x += 2) drawn = sample.pixelColor(x, y) != QColor(Qt::white) && sample.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(drawn);
  }
}

TEST_F(PrefsPanesTest, NotificationPane) {
  NotificationView pane(ports());
  KCheckBox* notify = nullptr;
  KCheckBox* images = nullptr;
  // The two boxes are told apart by their accessible names, which join the row's name with
  // "Enable".
  for (QWidget* w : pane.findChildren<QWidget*>()) {
    auto* box = dynamic_cast<KCheckBox*>(w);
    if (box && box->accessibleName() == "Notification: Enable") notify = box;
    if (box && box->accessibleName() == "Show Images: Enable") images = box;
  }
  ASSERT_TRUE(notify && images);
  EXPECT_EQ(notify->state(), kOnState);
  EXPECT_EQ(images->state(), kOnState);
  notify->performClick();
  EXPECT_FALSE(prefs->PrefNotifications());
  EXPECT_TRUE(calls().contains("layout"));
  EXPECT_EQ(events, QStringList{"NotifPref_ChangeNotifications"});
  // Titles and stored names differ: "Harmony" is stored as mk.wav, "No Sound" as an empty string
  // and "OS Default" as "default". These menus send no usage event, hence the empty last column.
  popUps(pane, *prefs, events,
         {{"SoundMenu", 2, "Harmony", PrefKey::soundName, QStringLiteral("mk.wav"), ""},
          {"SoundMenu", -2, "No Sound", PrefKey::soundName, QStringLiteral(""), ""},
          {"SoundMenu", -2, "OS Default", PrefKey::soundName, QStringLiteral("default"), ""},
          {"ActionMenu", 0, "Mark as Read", PrefKey::useNotificationAction, qint64(3), ""}});
  // The preview plays before the store keeps the name; "No Sound" plays nothing.
  EXPECT_EQ(played, (QStringList{"mk.wav", "default"}));
  // Without an answer from the notification server the hint stays hidden.
  EXPECT_TRUE(pane.actionsHint()->isHidden());
}

TEST_F(PrefsPanesTest, AStoredSoundNoItemCarriesShowsOSDefaultAndStaysStored) {
  // Unlike the mark menu, which selects nothing for an unknown value, the sound menu falls back to
  // "OS Default". Only the display falls back; the stored name is kept.
  prefs->ChangeSound(QStringLiteral("chime.caf"));
  NotificationView pane(ports());
  EXPECT_EQ(pane.popUpNamed(QStringLiteral("SoundMenu"))->titleOfSelectedItem(), "OS Default");
  EXPECT_EQ(prefs->value(PrefKey::soundName).toString(), "chime.caf");
}

TEST_F(PrefsPanesTest, TheButtonsHintFollowsTheServersAnswer) {
  // The hint is for servers without buttons: the answer false shows it and true keeps it hidden.
  for (bool hasActions : {false, true}) {
    SCOPED_TRACE(hasActions);
    PrefsPorts p = ports();
    std::function<void(bool)> pending;
    // Keeps the callback instead of calling it, so the state before the answer can be checked too.
    p.notificationActions = [&](std::function<void(bool)> answer) { pending = std::move(answer); };
    NotificationView pane(p);
    ASSERT_TRUE(pending);
    // The pane itself is never shown here, so isVisible() would be false in any case. isHidden()
    // tells the hint's own state.
    EXPECT_TRUE(pane.actionsHint()->isHidden());  // not shown before the answer
    pending(hasActions);
    EXPECT_EQ(pane.actionsHint()->isHidden(), hasActions);
  }
}

// A change made elsewhere (a menu, another pane) shows in the pane that is open.
TEST_F(PrefsPanesTest, AControlFollowsAChangeMadeElsewhere) {
  // Both panes watch the same store. Neither sends an event while it is built, which the check for
  // an empty list at the end relies on.
  LayoutView layout(ports());
  NotificationView notification(ports());
  KCheckBox* conversations = layout.checkBoxTitled(QStringLiteral("Use Conversations"));
  ASSERT_EQ(conversations->state(), kOnState);
  // A change made on the main thread reaches the box before the call returns, so nothing is pumped
  // before the check.
  prefs->SavePrefUseThreads(false);
  EXPECT_EQ(conversations->state(), kOffState);
  prefs->ChangeTheme(5);
  EXPECT_EQ(layout.themePopUp()->titleOfSelectedItem(), "Starry Night");
  prefs->ChangeSound(QStringLiteral("piano.wav"));
  EXPECT_EQ(notification.popUpNamed(QStringLiteral("SoundMenu"))->titleOfSelectedItem(), "Piano");
  // From another thread the notice comes on the main queue.
  std::thread([p = prefs] { p->SavePrefUseThreads(true); }).join();
  // The thread has been joined, so the value is stored by now, but its notice still waits in the
  // main queue. Without pumping, the box would go on showing the old state.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return conversations->state() == kOnState; }, std::chrono::seconds(20)));
  EXPECT_TRUE(events.isEmpty());  // values shown by code send nothing
}

// xdg-mime that takes five seconds (or hangs) never holds the main thread: the pane is built and
// the box waits, disabled, until the answer comes.
TEST_F(PrefsPanesTest, TheDefaultClientBoxWaitsForTheDesktopWithoutHoldingTheMainThread) {
  std::mutex gate;
  // Held before the helper exists, so its first command blocks until the test lets go. A command
  // run on the main thread would stop the test right here, as that thread holds the gate.
  std::unique_lock held(gate);
  // Counted before the gate is reached, so the test can see that a command has started while it is
  // still blocked.
  std::atomic<int> runs{0};
  QString handler = QStringLiteral("other.desktop");
  // The handler is read and written on the worker, so it has a lock of its own, apart from the
  // gate.
  std::mutex handlerMutex;
  prefs->setDefaultClientHelper(std::make_shared<DefaultClientHelper>(
      [&](const QString&, const QStringList& args) {
        ++runs;
        std::lock_guard wait(gate);  // the slow desktop: released by the test
        CommandResult r{true, 0, {}};
        std::lock_guard h(handlerMutex);
        // Plays xdg-mime: a query prints the current handler and a line end, as the real command
        // does.
        if (args.value(0) == "query") r.output = handler.toUtf8() + "\n";
        // The arguments are the word "default", the desktop file and the type. Only a call for the
        // mail type changes the handler, so a later query for it names the program that was set.
        if (args.value(0) == "default" && args.value(2) == DefaultClientHelper::kMailtoType) handler = args.value(1);
        return r;
      },
      defaults.get()));
  // The counter is not reset for each test, so the end of this one compares with the value found
  // here, not with zero.
  const int mainBefore = DefaultClientHelper::mainThreadRuns();
  GeneralView pane(ports());
  KCheckBox* box = pane.defaultClientBox();
  EXPECT_FALSE(box->isEnabled());
  EXPECT_TRUE(box->title().contains(QStringLiteral("checking")));
  ASSERT_TRUE(testing::waitFor([&] { return runs.load() >= 1; }));  // the question is out, on a worker
  // Let go only once a command is known to be waiting, which shows that the pane was built and the
  // box disabled without an answer.
  held.unlock();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return box->isEnabled(); }, std::chrono::seconds(20)));
  EXPECT_EQ(box->state(), kOffState);
  EXPECT_EQ(box->title(), "Set as Default Client");
  // Ticking: disabled until xdg-mime is done, then the desktop says we are the default.
  held.lock();
  // The gate is closed again before the click. Otherwise the worker could finish first and the
  // disabled state might never be seen.
  box->performClick();
  EXPECT_FALSE(box->isEnabled());
  EXPECT_EQ(events.last(), "GeneralPref_DefaultClient");
  held.unlock();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return box->isEnabled(); }, std::chrono::seconds(20)));
  // The tick comes from the desktop's side: the fake handler was "other.desktop" until the click
  // set another one.
  EXPECT_EQ(box->state(), kOnState);
  EXPECT_EQ(DefaultClientHelper::mainThreadRuns(), mainBefore);
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// Alerts answer with their first button at once and are remembered by their texts.
class AlertsAnswered {
 public:
  AlertsAnswered() {
    // The former handler is kept and put back at the end, so that one test's answers don't leak
    // into the next. Returning 0 presses the first button, and no alert waits for a user.
    before_ = KAlert::setAutoAnswer([this](const KAlert& alert) -> std::optional<int> {
      told << alert.messageText() + QLatin1Char('\n') + alert.informativeText();
      return 0;
    });
  }
  // The handler captures this object, so it must be taken out before the object is gone; a later
  // alert would otherwise call into freed memory.
  ~AlertsAnswered() { KAlert::setAutoAnswer(before_); }
  QStringList told;

 private:
  KAlert::AutoAnswer before_;
};

TEST_F(PrefsPanesTest, AdvancedPaneRowsPerBuildLevel) {
  // The store build (3) has no log rows and no help button; every other level has both.
  for (const qint64 level : {qint64(3), qint64(0), qint64(1)}) {
    SCOPED_TRACE(level);
    PrefsPorts p = ports();
    p.advanced.buildLevel = level;
    // A text that says why the filter is missing disables the box and becomes its tooltip. The
    // pane made after the loop gets no such text, so there the box can be clicked.
    p.advanced.spamFilterUnavailable = QStringLiteral("No spam filter is installed.");
    AdvancedView pane(p);
    EXPECT_EQ(pane.checkBoxTitled(QStringLiteral("Send Debug Data to Improve the App")) != nullptr, level != 3);
    EXPECT_EQ(pane.checkBoxTitled(QStringLiteral("Enable Extended Logs")) != nullptr, level != 3);
    // Counts the buttons instead of looking for one, so a second help button would fail the test
    // as well.
    int helpButtons = 0;
    for (QWidget* w : pane.findChildren<QWidget*>())
      if (auto* b = dynamic_cast<KButton*>(w)) helpButtons += b->title() == QStringLiteral("?");
    EXPECT_EQ(helpButtons, level != 3 ? 1 : 0);
    KCheckBox* spam = pane.checkBoxTitled(QStringLiteral("Use Spam Filter"));
    ASSERT_TRUE(spam);
    EXPECT_FALSE(spam->isEnabled());
    EXPECT_EQ(spam->toolTip(), QStringLiteral("No spam filter is installed."));
  }
  PrefsPorts p = ports();
  p.advanced.buildLevel = 1;
  AdvancedView pane(p);
  checkBoxes(pane, *prefs, events,
             {{"Use Gmail Shortcuts", PrefKey::useGmailShortcut, true, "GeneralPref_ChangeGmailKey"},
              {"Sync on Start", PrefKey::syncContacts, true, "Advanced_SynchContacts"},
              {"Invert Addresses", PrefKey::useInvertedAddresses, false, "GeneralPref_UseInvertedAddresses"},
              {"Mark Sent Messages as Read", PrefKey::useAutoreadSent, true, "GeneralPref_useAutomark"},
              {"Move To Do Messages", PrefKey::moveInToDo, false, "GeneralPref_useMoveTodo"},
              {"Include Messages in Spam", PrefKey::showSpamInSearch, false, "GeneralPref_showSpamInSearch"},
              {"Include Messages in Trash", PrefKey::showTrashInSearch, false, "GeneralPref_showTrashInSearch"},
              {"Use Spam Filter", PrefKey::useSpamSieve, false, "Advanced_UseSpamSieve"},
              {"Enabled (Need Restart)", PrefKey::usegGpu, true, "Advanced_GPU"},
              {"Enable Gestures:", PrefKey::useGesture, true, "GeneralPref_useGesture"},
              {"Enable Extended Logs", PrefKey::useExtendedLog, false, "Advanced_UseExtendednData"}});
  // "Fast" is picked twice on purpose. The second row starts at index 1, where the first left it,
  // and choosing the item already selected still stores the value and sends the event.
  popUps(pane, *prefs, events, {{"ResourceMenu", 0, "Fast", PrefKey::fetchBunch, qint64(1), "Advanced_ChangeFetchBunch"},
                                {"ResourceMenu", 1, "Fast", PrefKey::fetchBunch, qint64(1), "Advanced_ChangeFetchBunch"}});
}

// Every text of the Advanced pane (the web pictures' long note too) stays inside the pane, and
// every control fits in the pane's height.
TEST_F(PrefsPanesTest, AdvancedPaneTextsStayInsideThePane) {
  PrefsPorts p = ports();
  p.advanced.buildLevel = 1;
  // Both web picture ports are given, since the test needs the row with the long note on the pane.
  p.advanced.webPictures = [] { return false; };
  p.advanced.setWebPictures = [](bool) {};
  AdvancedView pane(p);
  const QString note = QStringLiteral("Sends a hash of each sender's address that has no picture to Gravatar, and asks the sender's site for its icon.");
  // Guards against an empty pass: if no label had the text, the checks inside the loop would not
  // run at all.
  bool found = false;
  for (KView* v : pane.findChildren<KView*>()) {
    // A frame is relative to its parent, so only direct children can be compared with the pane's
    // own edges.
    if (v->parentWidget() != &pane) continue;
    SCOPED_TRACE(v->metaObject()->className());
    EXPECT_LE(v->frame().right(), pane.frame().width()) << "cut at the pane's right edge";
    EXPECT_LE(v->frame().bottom(), AdvancedView::kSize.height()) << "below the pane's end";
    if (auto* label = dynamic_cast<KLabel*>(v); label && label->stringValue() == note) {
      found = true;
      EXPECT_TRUE(label->textCell().wraps());
      // A label can be set to wrap and still be too low to show it. At a line height of 16, for
      // example, the note needs at least 32.
      EXPECT_GE(label->frame().height(), 2 * label->textCell().font().metrics().height()) << "the wrapped note has one line";
    }
  }
  EXPECT_TRUE(found) << "the web pictures' note is not shown";
}

TEST_F(PrefsPanesTest, AdvancedPaneButtonsWaitForTheirAnswer) {
  AlertsAnswered alerts;
  PrefsPorts p = ports();
  std::function<void(qint64, qint64)> pending;
  // Holds the answer back, so that the time between the click and the end of the import can be
  // checked.
  p.advanced.syncContacts = [&pending](std::function<void(qint64, qint64)> answer) { pending = std::move(answer); };
  // Each of these texts turns its control off and says why: the button shows it as a tooltip, the
  // shortcut rows as a note.
  p.advanced.resetIconsUnavailable = QStringLiteral("Sender pictures are not kept by this edition yet.");
  p.advanced.hotKeysUnavailable = QStringLiteral("Global shortcuts are not available on this desktop.");
  AdvancedView pane(p);
  EXPECT_FALSE(pane.resetIconsButton()->isEnabled());
  EXPECT_EQ(pane.resetIconsButton()->toolTip(), p.advanced.resetIconsUnavailable);
  for (int slot : {0, 1}) EXPECT_FALSE(pane.recorder(slot)->isEnabled());
  ASSERT_TRUE(pane.hotKeysNote());
  EXPECT_EQ(pane.hotKeysNote()->stringValue(), p.advanced.hotKeysUnavailable);

  ASSERT_TRUE(pane.syncContactsButton()->isEnabled());
  events.clear();
  pane.syncContactsButton()->performClick();
  EXPECT_FALSE(pane.syncContactsButton()->isEnabled()) << "disabled until the import answers";
  ASSERT_TRUE(pending);
  // The usage event belongs to the finished import, so the click alone must not send it.
  EXPECT_TRUE(events.isEmpty());
  // Addresses come first and groups second, which gives "3 addresses, 1 groups imported " with its
  // closing blank.
  pending(3, 1);
  EXPECT_TRUE(pane.syncContactsButton()->isEnabled());
  EXPECT_EQ(pane.lastImportText(), QStringLiteral("3 addresses, 1 groups imported "));
  // The alert is not expected to be up when the answer returns, so events are processed until the
  // handler has seen it.
  EXPECT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return !alerts.told.isEmpty();
  }));
  EXPECT_EQ(alerts.told, QStringList{QStringLiteral("Addresses Import\n3 addresses, 1 groups imported ")});
  EXPECT_EQ(events, QStringList{QStringLiteral("Advanced_ImportAddress")});
}

TEST_F(PrefsPanesTest, AdvancedPaneContactsFolderRowChoosesAnotherFolder) {
  PrefsPorts p = ports();
  // Plays the kept setting. The port reads it anew at each call, so a change made here is seen the
  // next time the pane asks.
  QString folder = QStringLiteral("/home/user/.local/share/skylark/Addresses/Contacts");
  QStringList asked;
  bool refuse = false;
  p.advanced.contactsFolder = [&folder] { return folder; };
  // Returning false refuses the folder and leaves the setting as it was; the row then has to go on
  // showing the old one.
  p.advanced.setContactsFolder = [&](const QString& chosen) {
    asked << chosen;
    if (refuse) return false;
    folder = chosen;
    return true;
  };
  std::function<void(const QString&)> panel;
  p.chooseFolder = [&panel](std::function<void(const QString&)> answer) { panel = std::move(answer); };
  AdvancedView pane(p);
  KPopUpButton* row = pane.contactsFolderMenu();
  ASSERT_TRUE(row);
  EXPECT_EQ(pane.popUpNamed(QStringLiteral("ContactsFolderMenu")), row);
  // The item shows only the last part of the path, "Contacts", and the tooltip holds the whole
  // path.
  EXPECT_EQ(row->selectedItem()->title, QStringLiteral("Contacts"));
  EXPECT_EQ(row->toolTip(), folder);
  ASSERT_EQ(row->items().size(), 2);
  EXPECT_EQ(row->items()[1].title, QStringLiteral("Choose…"));

  // The rows run in order on one pane: the first moves the setting to "friends", and the other two
  // must leave it there.
  struct Case {
    QString answer;
    bool refused;
    QString shown;
    QString event;
  };
  // Chosen, cancelled, refused (not a folder): the row shows the folder kept.
  for (const Case& c : {Case{QStringLiteral("/srv/cards/friends"), false, QStringLiteral("friends"), QStringLiteral("Advanced_ContactsFolder")},
                        Case{QString(), false, QStringLiteral("friends"), QString()},
                        Case{QStringLiteral("/srv/cards/a-file.vcf"), true, QStringLiteral("friends"), QString()}}) {
    SCOPED_TRACE(c.answer.toStdString());
    events.clear();
    asked.clear();
    // Cleared for each row, so a callback left over from the row before can't pass for a new
    // folder panel.
    panel = nullptr;
    refuse = c.refused;
    row->pickItemAtIndex(1);
    ASSERT_TRUE(panel) << "no folder panel was asked for";
    panel(c.answer);
    // An empty answer means the panel was cancelled, and the setter must then not be called at
    // all.
    EXPECT_EQ(asked, c.answer.isEmpty() ? QStringList() : QStringList{c.answer});
    EXPECT_EQ(row->selectedItem()->title, c.shown);
    EXPECT_EQ(row->toolTip(), QStringLiteral("/srv/cards/friends"));
    EXPECT_EQ(events, c.event.isEmpty() ? QStringList() : QStringList{c.event});
  }
  // Changed elsewhere while the kept pane was hidden: shown again, it names the folder now.
  folder = QStringLiteral("/srv/cards/family");
  // Nothing tells the pane about the change above. It asks for the folder again when it is shown,
  // which matters because a pane is kept while it is hidden.
  pane.show();
  EXPECT_EQ(row->selectedItem()->title, QStringLiteral("family"));
}

TEST_F(PrefsPanesTest, AdvancedPaneRecordersAskTheValidatorAndStore) {
  AlertsAnswered alerts;
  KMenu menu(QStringLiteral("Main"));
  // Gives the validator a menu item that already holds Ctrl+N, for the clash tested below.
  menu.addItem(QStringLiteral("New Message"), "NewMessage:", QStringLiteral("n"));
  auto validator = std::make_shared<ShortcutValidator>([&menu](int key, int mods) { return ShortcutValidator::menuItemFor(&menu, key, mods); });
  // The current values of both slots, empty for no shortcut. The validator and the pane's ports
  // read the same array, so a stored shortcut counts in the next clash check at once.
  std::optional<AdvancedPorts::Shortcut> held[2];
  std::uint64_t tokens[2];
  for (int slot : {0, 1})
    tokens[slot] = validator->registerRecorder(slot ? QStringLiteral("Show App") : QStringLiteral("New Message"), [&held, slot] { return held[slot]; });
  PrefsPorts p = ports();
  p.advanced.validator = validator;
  p.advanced.hotKey = [&held](int slot) { return held[slot]; };
  // The token tells the validator which recorder is asking, so a slot's own value is not taken for
  // a clash.
  p.advanced.hotKeyToken = [&tokens](int slot) { return tokens[slot]; };
  // Plays the desktop: it refuses K as taken system-wide, whatever the modifiers. Key 0 clears the
  // slot, and an empty result means the shortcut was accepted.
  p.advanced.setHotKey = [&held](int slot, int key, int mods) -> std::optional<ShortcutValidator::Refusal> {
    if (key == Qt::Key_K) return ShortcutValidator::Refusal{ShortcutValidator::Refusal::Kind::SystemWide, {}};
    held[slot] = key ? std::optional<AdvancedPorts::Shortcut>({key, mods}) : std::nullopt;
    return std::nullopt;
  };
  AdvancedView pane(p);
  KShortcutRecorder* newMessage = pane.recorder(0);
  ASSERT_TRUE(newMessage->isEnabled());
  EXPECT_EQ(newMessage->text(), QStringLiteral("Record Shortcut"));
  const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
  newMessage->beginRecording();
  EXPECT_TRUE(newMessage->record(Qt::Key_M, Qt::KeyboardModifiers(ctrlAlt)));
  EXPECT_EQ(held[0], (AdvancedPorts::Shortcut{Qt::Key_M, ctrlAlt}));
  newMessage->beginRecording();
  EXPECT_TRUE(newMessage->record(Qt::Key_M, Qt::KeyboardModifiers(ctrlAlt))) << "its own value again is no clash";
  newMessage->beginRecording();
  EXPECT_FALSE(newMessage->record(Qt::Key_N, Qt::ControlModifier));
  // The name comes from the menu item here. Slot 0 is registered under the same name, but it is
  // the one asking and can't clash with itself.
  EXPECT_TRUE(pane.lastRefusal().contains(QStringLiteral("\u2018New Message\u2019"))) << pane.lastRefusal().toStdString();
  EXPECT_TRUE(pane.lastRefusal().startsWith(ShortcutValidator::alertTitle(Qt::Key_N, Qt::ControlModifier)));
  EXPECT_EQ(held[0], (AdvancedPorts::Shortcut{Qt::Key_M, ctrlAlt}));
  EXPECT_TRUE(newMessage->isRecording()) << "after a refusal the recording goes on";
  newMessage->endRecording();
  // The other hot key may not take it; the refusal names the one that holds it.
  pane.recorder(1)->beginRecording();
  // Slot 0 has held Ctrl+Alt+M since the first recording, so this time the name in the refusal is
  // that of a recorder.
  EXPECT_FALSE(pane.recorder(1)->record(Qt::Key_M, Qt::KeyboardModifiers(ctrlAlt)));
  EXPECT_TRUE(pane.lastRefusal().contains(QStringLiteral("\u2018New Message\u2019")));
  // The desktop's refusal: the old value stays and the alert says it is system-wide.
  newMessage->beginRecording();
  // The validator knows no holder of Ctrl+Alt+K, so this refusal comes from the setter, after the
  // clash check has passed. The recorder has to go back to M.
  newMessage->record(Qt::Key_K, Qt::KeyboardModifiers(ctrlAlt));
  EXPECT_EQ(newMessage->key(), int(Qt::Key_M));
  EXPECT_TRUE(pane.lastRefusal().contains(QStringLiteral("system-wide keyboard shortcut")));
  EXPECT_TRUE(newMessage->isRecording()) << "the desktop's refusal too lets the user go on";
  newMessage->endRecording();
  // Every refusal was shown as an alert.
  EXPECT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    // One for each refusal: Ctrl+N held by the menu, Ctrl+Alt+M held by the other slot and
    // Ctrl+Alt+K refused by the desktop.
    return alerts.told.size() == 3;
  }));
}

// Where the desktop binds the hot keys itself, the pane shows what it bound under the rows and
// follows what it tells later, and the rows are disabled with the note once it says it has no global shortcuts.
TEST_F(PrefsPanesTest, AdvancedPaneShowsWhatTheDesktopBoundAndFollowsIt) {
  PrefsPorts p = ports();
  // What the desktop is supposed to report. The ports read both anew at each call, so the test
  // changes them and then calls `changed`.
  QString bound[2], note;
  std::function<void()> changed;
  bool watchEnded = false;
  // Finds no clash for any key, so nothing but the desktop's note can turn the recorders off.
  p.advanced.validator = std::make_shared<ShortcutValidator>([](int, int) { return std::optional<QString>(); });
  p.advanced.hotKey = [](int) { return std::optional<AdvancedPorts::Shortcut>(); };
  p.advanced.setHotKey = [](int, int, int) { return std::optional<ShortcutValidator::Refusal>(); };
  p.advanced.hotKeyBound = [&bound](int slot) { return bound[slot]; };
  p.advanced.hotKeysNote = [&note] { return note; };
  p.advanced.watchHotKeys = [&](std::function<void()> tell) -> std::shared_ptr<void> {
    changed = std::move(tell);
    // The pointer is null, yet its deleter still runs when the last owner lets go. That makes it a
    // token without contents that tells when the pane stops watching.
    return std::shared_ptr<void>(nullptr, [&watchEnded](void*) { watchEnded = true; });
  };
  {
    AdvancedView pane(p);
    ASSERT_TRUE(changed);
    EXPECT_EQ(pane.hotKeyLabel(0)->stringValue(), QStringLiteral("New Message"));
    ASSERT_TRUE(pane.hotKeysNote());
    EXPECT_TRUE(pane.hotKeysNote()->stringValue().isEmpty());
    // Only slot 0 is bound, so the note names that one alone and the label of slot 1 stays without
    // a tooltip.
    bound[0] = QStringLiteral("Ctrl+Alt+J");
    changed();
    EXPECT_EQ(pane.hotKeysNote()->stringValue(), QStringLiteral("Bound by the desktop: New Message as Ctrl+Alt+J."));
    EXPECT_EQ(pane.hotKeyLabel(0)->toolTip(), QStringLiteral("Bound by the desktop as Ctrl+Alt+J"));
    EXPECT_TRUE(pane.hotKeyLabel(1)->toolTip().isEmpty());
    EXPECT_LE(pane.hotKeysNote()->frame().right(), pane.frame().width()) << "the note stays inside the pane";
    EXPECT_TRUE(pane.recorder(0)->isEnabled());
    // A note takes the place of the bound shortcuts: slot 0 still reports Ctrl+Alt+J, but the pane
    // shows only this text and turns both recorders off.
    note = QStringLiteral("Global shortcuts are not available on this desktop.");
    changed();
    EXPECT_FALSE(pane.recorder(0)->isEnabled());
    EXPECT_FALSE(pane.recorder(1)->isEnabled());
    EXPECT_EQ(pane.hotKeysNote()->stringValue(), note);
    EXPECT_EQ(pane.recorder(0)->toolTip(), note);
  }
  EXPECT_TRUE(watchEnded) << "the pane's watch ends with it";
}

}  // namespace
}  // namespace skylark
