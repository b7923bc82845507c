// The More tab: the rows each kind of account has, what each control stores with its save kind
// and usage event, the fetch spans counted back on a fixed clock, the sound preview, the Sent Mail
// address saved once typing stops, and the two maintenance buttons.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "SheetTestSupport.h"
#include "accounts/AccountModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/MoreTab.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using sheettest::accountWith;
using sheettest::HeldWorker;

// Runs the main queue until the condition holds and answers whether it did. The 30 seconds are a
// ceiling, not a wait: a condition that comes true ends the call at once.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

// One More tab over a chosen account. Its worker is a HeldWorker, so blocks given to it stay in
// held->blocks until a test calls runAll. That lets a test tell what a click does at once from
// what is left to the worker. Sounds and usage events are written down in lists instead of being
// played or sent.
struct Tab {
  std::shared_ptr<ConfigController> config = std::make_shared<ConfigController>();
  std::shared_ptr<HeldWorker> held = std::make_shared<HeldWorker>();
  MoreTab* tab = nullptr;
  QStringList played, events;
  // The adjust function runs after the default ports are filled in, so a test can add to them or
  // replace them. The account is selected before Refresh, which fills the controls from the
  // selected account.
  explicit Tab(const AccountModelPtr& account, const std::function<void(AccountSheetPorts&)>& adjust = {}) {
    AccountSheetPorts ports;
    ports.worker = held;
    // This port and the next capture the fixture itself, so a Tab must stay where it was built for
    // as long as its MoreTab lives.
    ports.playSound = [this](const QString& s) { played << s; };
    ports.usage = [this](const QString& e) { events << e; };
    if (adjust) adjust(ports);
    tab = new MoreTab(QRectF(0, 0, 520, 430), config, ports);
    config->selectedConfigAcc().set(account);
    tab->Refresh();
  }
  // The order matters. Blocks still held are run first, because writes waiting on them could not
  // finish otherwise and the pump would use up its 30 seconds. Only when no write is pending is
  // the tab deleted, so nothing comes back to a tab that is gone.
  ~Tab() {
    held->runAll();
    pump([&] { return tab->pendingWrites() == 0; });
    delete tab;
  }
  // Chooses an item by its title, so a test does not depend on the order of the menu. The first
  // match wins. A title that is not there fails the test without stopping it, and nothing is
  // picked.
  static void pick(KPopUpButton* p, const QString& title) {
    const QList<KPopUpItem> items = p->items();
    for (int i = 0; i < items.size(); ++i)
      if (items[i].title == title) return p->pickItemAtIndex(i);
    ADD_FAILURE() << "no item " << title.toStdString();
  }
};

const QList<sheettest::Fixture> kFolders = {{"INBOX", kFolderInbox}, {"Sent", kFolderSentMail}, {"Work", 0}};

// One row of the table per kind of account. The checks negate isHidden, so true in the table means
// shown. In Qt isHidden tells whether the control itself was hidden, which works in a test that
// never shows the tab; isVisible would also need a visible parent.
TEST(MoreTab, EachKindOfAccountShowsItsRows) {
  struct Case {
    const char* name;
    qint64 key;
    bool idle, download, fetchSpan, serverDeletion, rebuildPop, contacts, gmailRow, exchangeRows, resetRow;
    const char* fetchLabel;  // null: hidden
  };
  const Case cases[] = {
      {"generic IMAP", kProviderGenericImap, true, true, true, false, false, false, true, false, true, "Download old Messages:"},
      {"Gmail", kProviderGmail, true, true, true, false, false, true, true, false, true, "Download old Messages:"},
      {"another IMAP provider", 2, true, true, true, false, false, false, false, false, true, "Download old Messages:"},
      {"POP", kProviderPop, false, false, false, true, true, false, false, false, false, "Delete old Messages:"},
      {"Exchange", kProviderExchange, false, true, false, false, false, true, false, true, true, nullptr},
  };
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tab t(accountWith(QStringLiteral("rows@example.org"), c.key, kFolders));
    MoreTab& m = *t.tab;
    EXPECT_EQ(!m.idleBtn->isHidden(), c.idle);
    EXPECT_EQ(!m.textFieldIdle->isHidden(), c.idle);
    EXPECT_EQ(!m.downloadBodyBtn->isHidden(), c.download);
    EXPECT_EQ(!m.downloadAttachBtn->isHidden(), c.download);
    // This row has no column of its own: it is expected for every kind but POP, so the answer
    // comes from the key.
    EXPECT_EQ(!m.textInit->isHidden(), !(c.key == kProviderPop));
    EXPECT_EQ(!m.popFetchTime->isHidden(), c.fetchSpan);
    EXPECT_EQ(!m.popOldMessagesBoxBtn->isHidden(), c.serverDeletion);
    EXPECT_EQ(!m.btn2->isHidden(), c.rebuildPop);
    EXPECT_EQ(!m.gmailContacts->isHidden(), c.contacts);
    EXPECT_EQ(!m.gmailBehaviorEnabled->isHidden(), c.gmailRow);
    EXPECT_EQ(!m.exchangesender->isHidden(), c.exchangeRows);
    EXPECT_EQ(!m.exchangeFlagsBtn->isHidden(), c.exchangeRows);
    EXPECT_EQ(!m.VacumData->isHidden(), c.resetRow);
    // The Exchange row has a null label, so there the label must be hidden and its text is not
    // compared.
    EXPECT_EQ(!m.textFetch->isHidden(), c.fetchLabel != nullptr);
    if (c.fetchLabel) {
      EXPECT_EQ(m.textFetch->stringValue(), QString::fromLatin1(c.fetchLabel));
    }
    if (c.contacts) {
      EXPECT_EQ(m.gmailContacts->title(), c.key == kProviderGmail ? "Import Gmail Contacts" : "Import Exchange Contacts");
    }
    // Having the row and being switched on are different things: a generic IMAP account has the
    // checkbox but it is off, and only the Gmail account has it on.
    if (c.gmailRow) {
      EXPECT_EQ(m.gmailBehaviorEnabled->state() == kOnState, c.key == kProviderGmail);
    }
    // The colour well follows the stored theme and not the kind of account: it is shown when
    // colorTheme is 9 and hidden for any other value.
    EXPECT_TRUE(m.colorWell->isHidden() == (t.config->selectedConfigAcc().value()->settings().colorTheme != 9));
  }
}

// The same tab goes from one account to another, so Refresh has to show rows again as well as hide
// them. The Exchange account hides the label; the POP account selected next must bring it back
// with its own text.
TEST(MoreTab, AnExchangeAccountThenAnImapOneShowsTheFetchLabelAgain) {
  AccountEnv env;
  Tab t(accountWith(QStringLiteral("ex@example.org"), kProviderExchange, kFolders));
  EXPECT_TRUE(t.tab->textFetch->isHidden());
  t.config->selectedConfigAcc().set(accountWith(QStringLiteral("pop@example.org"), kProviderPop, kFolders));
  t.tab->Refresh();
  EXPECT_FALSE(t.tab->textFetch->isHidden());
  EXPECT_EQ(t.tab->textFetch->stringValue(), "Delete old Messages:");
}

// Each case uses one control on a fresh account and a fresh tab, so the save counters and the
// event list start empty and what they hold afterwards comes from that control alone.
TEST(MoreTab, EachControlStoresItsValueWithItsSaveAndEvent) {
  // The two kinds match the tab's two counters, quietSaves and announcedSaves. A case expects one
  // of them to be 1 and the other to stay 0.
  enum Kind { quiet, announced };
  struct Case {
    const char* name;
    std::function<void(MoreTab&)> act;
    std::function<bool(const AccountModel&)> stored;
    Kind save;
    const char* event;  // null: none
  };
  // Takes a pointer to member, since the table is built before any tab exists; the popup is looked
  // up when the case runs. The click helper below does the same, with auto because the buttons are
  // of more than one type.
  const auto pick = [](KPopUpButton* MoreTab::*pop, const char* title) {
    return [pop, title](MoreTab& m) { Tab::pick(m.*pop, QString::fromUtf8(title)); };
  };
  const auto click = [](auto button) { return [button](MoreTab& m) { (m.*button)->performClick(); }; };
  // Refresh intervals are stored in seconds: "Every 20 minutes" gives 20 * 60 = 1200, and
  // "Manually" gives 0. A fetch span without a limit also has 0 as its fetchTime, with fetchChoose
  // telling which item was chosen.
  const QList<Case> cases = {
      {"Idle off", [](MoreTab& m) { m.idleBtn->performClick(); },
       [](const AccountModel& a) { return !a.settings().preferenceIdle; }, quiet, nullptr},
      {"inbox Manually stores 0", pick(&MoreTab::popUpdateInbox, "Manually"),
       [](const AccountModel& a) { return a.settings().inboxRefreshTimex == 0; }, quiet, nullptr},
      {"folders every 20 minutes", pick(&MoreTab::popUpdateFolders, "Every 20 minutes"),
       [](const AccountModel& a) { return a.settings().foldersRefreshTimex == 1200; }, quiet, nullptr},
      {"folders Manually stores 0", pick(&MoreTab::popUpdateFolders, "Manually"),
       [](const AccountModel& a) { return a.settings().foldersRefreshTimex == 0; }, quiet, nullptr},
      {"notifications off", [](MoreTab& m) { m.notificationCenter->performClick(); },
       [](const AccountModel& a) { return !a.settings().notify; }, quiet, nullptr},
      {"sound Piano", pick(&MoreTab::popBoxBtn, "Piano"),
       [](const AccountModel& a) { return a.settings().notifySound == "piano.wav"; }, quiet, "Advanced_ChangeSound"},
      {"sound No Sound", pick(&MoreTab::popBoxBtn, "No Sound"),
       [](const AccountModel& a) { return a.settings().notifySound.isEmpty(); }, quiet, "Advanced_ChangeSound"},
      {"palette Solid Green", pick(&MoreTab::popBoxBtnTheme, "Solid Green"),
       [](const AccountModel& a) { return a.settings().colorTheme == 13; }, announced, "Advanced_ChangeColor"},
      {"Apply the custom colour",
       [](MoreTab& m) {
         // Choosing the colour and pressing Apply together must count as one announced save, so a
         // save made by the choice alone would fail this case.
         m.colorWell->setColor(QColor(10, 200, 30));
         m.applyBtn->performClick();
       },
       [](const AccountModel& a) { return a.settings().colorCustomForCustomTheme == QColor(10, 200, 30); }, announced, nullptr},
      {"Reset the custom colour", click(&MoreTab::resetBtn),
       [](const AccountModel& a) { return a.settings().colorCustomForCustomTheme.isValid(); }, announced, "Advanced_Color"},
      {"Auto CC", pick(&MoreTab::popBoxBtnBccCC, "Auto CC"),
       [](const AccountModel& a) { return a.settings().autoCcBccSel == 1; }, quiet, nullptr},
      {"bodies off", click(&MoreTab::downloadBodyBtn),
       [](const AccountModel& a) { return !a.settings().downloadBody; }, quiet, "Advanced_DownloadBody"},
      {"attachments off", click(&MoreTab::downloadAttachBtn),
       [](const AccountModel& a) { return !a.settings().downloadAttachments; }, quiet, "Advanced_DownloadAttahcments"},
      {"All Messages stores no limit", pick(&MoreTab::popFetchTime, "All Messages"),
       [](const AccountModel& a) { return a.settings().fetchChoose == 100 && a.settings().fetchTime == 0; }, quiet,
       "Advanced_FetchTime"},
      {"Gmail behaviour on makes the account Gmail", click(&MoreTab::gmailBehaviorEnabled),
       [](const AccountModel& a) { return a.keyProvider() == kProviderGmail; }, quiet, nullptr},
  };
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto account = accountWith(QStringLiteral("more@example.org"), kProviderGenericImap, kFolders);
    // Theme 9 is stored before the tab is built, so the colour well is showing for the custom
    // colour cases, and the palette case has a real change to make, from 9 to 13.
    account->updateSettings([](AccountSettings& s) { s.colorTheme = 9; });
    Tab t(account);
    c.act(*t.tab);
    // The held worker has not run yet, so this shows that the account object has the new value
    // right after the click, while the write to the record is still waiting.
    EXPECT_TRUE(c.stored(*account));
    EXPECT_EQ(t.tab->quietSaves(), c.save == quiet ? 1 : 0);
    EXPECT_EQ(t.tab->announcedSaves(), c.save == announced ? 1 : 0);
    EXPECT_EQ(t.held->blocks.size(), 1) << "the record is stored off the main thread";
    EXPECT_EQ(t.events, c.event ? QStringList{QString::fromLatin1(c.event)} : QStringList{});
  }
}

// Days are stored as they stand in the title, 30 for "after 30 days". The two Exchange switches
// start in opposite states, so one click each turns the first on and the second off, and each
// click is a save of its own.
TEST(MoreTab, PopDeletionAndExchangeSwitchesAreStored) {
  AccountEnv env;
  const auto pop = accountWith(QStringLiteral("p@example.org"), kProviderPop, kFolders);
  {
    Tab t(pop);
    Tab::pick(t.tab->popOldMessagesBoxBtn, QStringLiteral("Delete from server after 30 days"));
    EXPECT_EQ(pop->settings().popDeleteTime, 30);
  }
  const auto ex = accountWith(QStringLiteral("e@example.org"), kProviderExchange, kFolders);
  Tab t(ex);
  t.tab->exchangesender->performClick();
  t.tab->exchangeFlagsBtn->performClick();
  EXPECT_TRUE(ex->settings().exchangeUseFrom);
  EXPECT_FALSE(ex->settings().useExchangeFlags);
  EXPECT_EQ(t.tab->quietSaves(), 2);
}

// A day that the target month lacks falls back to that month's last day: one month before 31 March
// 2027 is 28 February, and six months before is 30 September. Three months before is 31 December,
// which needs no change. The fixed clock makes these dates the same on any day the test runs.
TEST(MoreTab, FetchSpansCountBackFromTheLastDayOfMarch) {
  const QDateTime now(QDate(2027, 3, 31), QTime(12, 0));
  struct Case {
    const char* title;
    // The value stored in fetchChoose. It does not follow the order of the menu: "1 Month" is 4
    // while "One Year" is 0, so it must not be taken for an item index.
    qint64 tag;
    QDate limit;  // invalid: no limit
  };
  const Case cases[] = {
      {"1 Month", 4, QDate(2027, 2, 28)},    {"3 Months", 5, QDate(2026, 12, 31)}, {"6 Months", 6, QDate(2026, 9, 30)},
      {"One Year", 0, QDate(2026, 3, 31)},   {"Two Years", 1, QDate(2025, 3, 31)}, {"Three Years", 2, QDate(2024, 3, 31)},
      {"All Messages", 100, QDate()},
  };
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto account = accountWith(QStringLiteral("span@example.org"), kProviderGenericImap, kFolders);
    // The span already stored is chosen again: the folders' markers are cleared all the same.
    account->updateSettings([&](AccountSettings& s) { s.fetchChoose = c.tag; });
    // The markers are set to a value other than 0 so that their clearing can be seen later.
    for (const FolderPtr& f : account->AllRealImapFolders()) f->setFetched(1);
    Tab t(account);
    // The clock is replaced before the pick, because the limit is worked out from the time at
    // which the span is chosen.
    t.tab->setClock([now] { return now; });
    Tab::pick(t.tab->popFetchTime, QString::fromLatin1(c.title));
    EXPECT_EQ(account->settings().fetchChoose, c.tag);
    // The limit keeps the clock's time of day, noon. Both sides are built in local time, so the
    // machine's time zone makes no difference, and whole seconds of this size are exact in a
    // double.
    const double expected = c.limit.isValid() ? double(QDateTime(c.limit, QTime(12, 0)).toSecsSinceEpoch()) : 0;
    EXPECT_EQ(account->settings().fetchTime, expected);
    // Without this check the loops below would pass over an empty list and prove nothing.
    ASSERT_FALSE(account->AllRealImapFolders().isEmpty());
    for (const FolderPtr& f : account->AllRealImapFolders()) EXPECT_EQ(f->fetched(), 1) << "the markers wait for the worker";
    t.held->runAll();
    for (const FolderPtr& f : account->AllRealImapFolders()) EXPECT_EQ(f->fetched(), 0) << f->name().toStdString();
  }
}

// Covers both directions: a title picked becomes a stored name, and after Refresh the stored name
// leads back to the same title. "Harmony" is stored as mk.wav and heard once, while "General
// Settings" and "No Sound" play nothing.
TEST(MoreTab, ASoundIsHeardOnceAndStoredByItsName) {
  struct Case {
    const char* title;
    const char* stored;
    QStringList played;
  };
  const Case cases[] = {{"OS Default", "default", {"default"}},
                        {"General Settings", "generalsettings", {}},
                        {"No Sound", "", {}},
                        {"Harmony", "mk.wav", {"mk.wav"}}};
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto account = accountWith(QStringLiteral("sound@example.org"), kProviderGenericImap, kFolders);
    // Starting from a sound that is in none of the cases makes every pick a real change, the empty
    // name of "No Sound" included.
    account->updateSettings([](AccountSettings& s) { s.notifySound = QStringLiteral("piano.wav"); });
    Tab t(account);
    Tab::pick(t.tab->popBoxBtn, QString::fromLatin1(c.title));
    EXPECT_EQ(account->settings().notifySound, QString::fromLatin1(c.stored));
    EXPECT_EQ(t.played, c.played);
    t.tab->Refresh();
    EXPECT_EQ(t.tab->popBoxBtn->titleOfSelectedItem(), QString::fromLatin1(c.title));
  }
  // A stored name that matches no item shows the first one and is kept as it is.
  const auto odd = accountWith(QStringLiteral("odd@example.org"), kProviderGenericImap, kFolders);
  odd->updateSettings([](AccountSettings& s) { s.notifySound = QStringLiteral("custom.aiff"); });
  Tab t(odd);
  EXPECT_EQ(t.tab->popBoxBtn->titleOfSelectedItem(), "General Settings");
  // Falling back to the first item is display only. Writing it back would lose the user's stored
  // name just by opening the tab.
  EXPECT_EQ(odd->settings().notifySound, "custom.aiff");
}

// The colour answers each keystroke at once, while the save waits for a pause in the typing. A
// save on every valid keystroke would store half-finished addresses.
TEST(MoreTab, TheSentMailAddressIsStoredOnceTypingStops) {
  AccountEnv env;
  const auto account = accountWith(QStringLiteral("bcc@example.org"), kProviderGenericImap, kFolders);
  Tab t(account);
  KTextField* field = t.tab->bccFieldSmtp;
  field->typeText(QStringLiteral("archive@"));
  EXPECT_EQ(field->textCell().textColor(), QColor(Qt::red)) << "a partly typed address is drawn red";
  field->typeText(QStringLiteral("example.org"));
  EXPECT_EQ(field->textCell().textColor(), QColor(Qt::black));
  // The main queue has not been pumped since the typing, so a delayed save has had no chance to
  // run.
  EXPECT_EQ(account->settings().autoCcBcc, "") << "nothing is stored while the user types";
  ASSERT_TRUE(pump([&] { return account->settings().autoCcBcc == QStringLiteral("archive@example.org"); }));
  EXPECT_EQ(t.tab->announcedSaves(), 1) << "one save for the whole address, not one per keystroke";
  // Typing on to an address that is not valid stores nothing more.
  field->typeText(QStringLiteral("@"));
  EXPECT_EQ(field->textCell().textColor(), QColor(Qt::red));
  (void)MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(MoreTab::kAddressSaveDelayMs * 2));
  EXPECT_EQ(account->settings().autoCcBcc, "archive@example.org");
  EXPECT_EQ(t.tab->announcedSaves(), 1);
}

// The answer is the index of the alert's button: 0 goes on with the rebuild, 1 cancels it.
TEST(MoreTab, RebuildDatabaseAsksAndRunsOnTheWorker) {
  struct Case {
    const char* name;
    int answer;
    bool rebuilt;
  };
  const Case cases[] = {{"Cancel changes nothing", 1, false}, {"Rebuild goes to the worker", 0, true}};
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto account = accountWith(QStringLiteral("reset@example.org"), kProviderGenericImap, kFolders);
    Tab t(account);
    QStringList asked;
    // The handler refers to locals of this loop, so the previous one is put back straight after
    // the click, before any ASSERT can leave the test and let a dead handler answer a later alert.
    const auto previous = KAlert::setAutoAnswer([&](const KAlert& a) -> std::optional<int> {
      asked << a.messageText() + QStringLiteral("|") + a.informativeText();
      return c.answer;
    });
    t.tab->VacumData->performClick();
    KAlert::setAutoAnswer(previous);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), "Reset Account|Do you want to rebuild database for reset@example.org?");
    // The event is recorded for the click on the button, so it is there after a cancel too.
    EXPECT_EQ(t.events, QStringList{QStringLiteral("Advanced_ClearAccount")});
    EXPECT_EQ(t.held->blocks.size(), c.rebuilt ? 1 : 0) << "the enable calls never wait on the main thread";
    // The block is still held, so the rebuild counts as under way and the button stays off; after
    // a cancel it can be used again.
    EXPECT_EQ(t.tab->VacumData->isEnabled(), !c.rebuilt);
    // The fixture's destructor runs whatever is still held, so the block is dropped here to keep
    // the rebuild from running then.
    t.held->blocks.clear();  // the switching off and on is the account's own, tested there
  }
}

// The fixture hands in no rebuildPop port, which leaves the button visible but disabled, with the
// reason in its tool tip.
TEST(MoreTab, RebuildPopIsShownForPopAccountsAndSaysWhyItIsOff) {
  AccountEnv env;
  Tab t(accountWith(QStringLiteral("pop@example.org"), kProviderPop, kFolders));
  EXPECT_FALSE(t.tab->btn2->isHidden());
  EXPECT_FALSE(t.tab->btn2->isEnabled());
  EXPECT_TRUE(t.tab->btn2->toolTip().contains(QStringLiteral("POP"))) << t.tab->btn2->toolTip().toStdString();
}

// A Gmail account whose owner has not allowed its contacts is offered the consent; a refusal keeps
// the offer and says why, a consent hides it. Without the ports (no Google client) nothing is offered.
TEST(MoreTab, AllowAccessToContactsIsOfferedUntilGiven) {
  AccountEnv env;
  bool allowed = false;
  int asked = 0;
  // What the consent reports back: text is the reason for a refusal, and an empty string means the
  // contacts were allowed.
  QString answer = QStringLiteral("The user declined on the consent page.");
  const auto ports = [&](AccountSheetPorts& p) {
    p.contactsAllowed = [&](const AccountModelPtr&) { return allowed; };
    // Answers before it returns, and sets allowed before calling done, so a tab that asks
    // contactsAllowed again from inside done gets the new answer.
    p.allowContacts = [&](const AccountModelPtr&, std::function<void(const QString&)> done) {
      ++asked;
      allowed = answer.isEmpty();
      done(answer);
    };
  };
  Tab t(accountWith(QStringLiteral("me@gmail.com"), kProviderGmail, kFolders), ports);
  ASSERT_FALSE(t.tab->allowContactsBtn->isHidden());
  EXPECT_EQ(t.tab->allowContactsBtn->title(), QStringLiteral("Allow Access to Contacts\u2026"));
  t.tab->allowContactsBtn->performClick();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(t.tab->allowContactsBtn->isHidden());
  // The button has to work again after a refusal, or the user could not try a second time.
  EXPECT_TRUE(t.tab->allowContactsBtn->isEnabled());
  EXPECT_EQ(t.tab->rebuildLine->stringValue(), answer);
  answer.clear();
  t.tab->allowContactsBtn->performClick();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(t.tab->allowContactsBtn->isHidden());

  Tab plain(accountWith(QStringLiteral("other@gmail.com"), kProviderGmail, kFolders));
  EXPECT_TRUE(plain.tab->allowContactsBtn->isHidden());
  // Set back to false so that the button can be hidden only because of the kind of account, not
  // because access was already given.
  allowed = false;
  Tab imap(accountWith(QStringLiteral("imap@example.org"), kProviderGenericImap, kFolders), ports);
  EXPECT_TRUE(imap.tab->allowContactsBtn->isHidden());
}

TEST(MoreTab, ApplyAndResetWithoutAnAccountOnlyRedraw) {
  AccountEnv env;
  Tab t(accountWith(QStringLiteral("none@example.org"), kProviderGenericImap, kFolders));
  // The account is taken away after the tab was filled, so the buttons are still there to press.
  // Reset still reports its event, Apply reports none, and neither hands a block to the worker.
  t.config->selectedConfigAcc().set(nullptr);
  t.tab->applyBtn->performClick();
  t.tab->resetBtn->performClick();
  EXPECT_EQ(t.events, QStringList{QStringLiteral("Advanced_Color")});
  EXPECT_TRUE(t.held->blocks.isEmpty());
}

}  // namespace
}  // namespace skylark
