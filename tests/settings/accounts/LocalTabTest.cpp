// The local account's tab: its fill and what the save reads from it (colour choices, names
// trimmed, the server settings unchanged, a picture kept from the account shown before), and the
// old-mail import through its sheet into real local accounts: 500 message files imported once,
// the import going to the account chosen when the folder panel closes, Cancel and Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "../../ops/LocalAccountHarness.h"
#include "SheetTestSupport.h"
#include "support/UiHarness.h"
#include "accounts/AccountModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KProgressBar.h"
#include "platform/ui/KTabView.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/AccountRightView.h"
#include "settings/accounts/AdvancedTab.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/LocalImportView.h"
#include "settings/accounts/LocalTab.h"
#include "ui/appearance/QuillImage.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using testing::LocalAccountHarness;

// Runs the main queue until the condition holds, and returns false when 60 seconds pass first.
// Imports, delayed pictures and view refreshes finish through that queue, so nothing they do is
// seen until a test pumps.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(60)); }

// Makes an account in memory only. The name and description are derived from the mail, so a test
// can tell from the fields which account the tab is showing.
AccountModelPtr localAccount(const QString& mail, qint64 choice, const QColor& colour, const QImage& picture) {
  ProviderPtr p = ProviderModel::init();
  p->setKeyProvider(300);
  p->setMail(mail);
  p->setUserName(QStringLiteral("Name of ") + mail);
  p->setDescriptionName(QStringLiteral("About ") + mail);
  const AccountModelPtr a = AccountModel::AccountWithCreateUserWithProvider(p);
  a->updateSettings([&](AccountSettings& s) {
    s.colorAccountChoose = choice;
    s.colorAccount = colour;
    s.profileIcon = picture;
  });
  return a;
}

QImage filled(const QColor& c) {
  QImage i(16, 16, QImage::Format_ARGB32);
  i.fill(c);
  return i;
}

// The folder panel: held open until the test answers it.
struct Panels {
  std::function<void(const QString&)> pending;
  int opened = 0;
  void answer(const QString& path) {
    // The callback is moved out and the member cleared before the call, so one answer is given
    // once, and a panel opened from inside the callback is not wiped afterwards. The explicit
    // nullptr is needed because a moved-from std::function has no defined content.
    auto a = std::move(pending);
    pending = nullptr;
    if (a) a(path);
  }
};

// The ports capture this, so a Tab must stay where it was built. The LocalTab is declared last and
// therefore destroyed first, while the panels and events its ports write to still exist.
struct Tab {
  std::shared_ptr<ConfigController> config = std::make_shared<ConfigController>();
  Panels panels;
  QStringList events;
  std::unique_ptr<LocalTab> tab;
  Tab() {
    AccountSheetPorts ports;
    ports.worker = ConcurrentQueue::global(QueuePriority::Background);
    ports.usage = [this](const QString& e) { events << e; };
    ports.chooseFolder = [this](std::function<void(const QString&)> answer) {
      ++panels.opened;
      panels.pending = std::move(answer);
    };
    tab = std::make_unique<LocalTab>(QRectF(0, 0, 540, 400), config, ports);
  }
  void show(const AccountModelPtr& a) {
    // Refresh reads the selected account, so the selection comes first. Calling it directly fills
    // the tab before show returns, and the tests can read the fields without pumping.
    config->selectedConfigAcc().set(a);
    tab->Refresh();
  }
};

TEST(LocalTab, RefreshAndTheSaveGettersFollowTheColourChoice) {
  AccountEnv env;
  const QColor blue(0, 0, 255), green(0, 200, 0);
  const QImage red = filled(QColor(250, 0, 0));
  // The rows run in order on one tab, and the last depends on the one before: choice 7 matches no
  // menu item, so the tag 2 and the visible well are left over from choice 2.
  struct Case {
    qint64 choice;
    qint64 shownTag;        // the menu's selection afterwards
    bool wellHidden;
    QColor saved;            // what GetColorSelected hands the save
  } cases[] = {
      {0, 0, true, blue},
      {1, 1, true, quill::GetAverageHSBColorTolm(red)},
      {2, 2, false, blue},
      {7, 2, false, blue},  // matches no item: the menu and the well stay as the case before left them
  };
  Tab t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // Each account stores blue and has a red picture, so the expected saved colour tells which
    // source was used: the picture for choice 1, the stored colour for the others.
    t.show(localAccount(QStringLiteral("l%1@offline.skylark").arg(c.choice), c.choice, blue, red));
    EXPECT_EQ(t.tab->GetColorTagSelected(), c.shownTag);
    EXPECT_EQ(t.tab->colorWell->isHidden(), c.wellHidden);
    EXPECT_EQ(t.tab->colorWell->color(), blue);
    EXPECT_EQ(t.tab->GetColorSelected(), c.saved);
    // The edit carries the menu's tag and not the account's own value: for the stored choice 7 it
    // holds 2.
    EXPECT_EQ(t.tab->edit().colorAccountChoose, c.shownTag);
  }
  // An account without a colour shows the clear colour; picking None clears it, Icon takes the
  // stored picture's average colour, Custom shows the well.
  t.show(localAccount(QStringLiteral("plain@offline.skylark"), 2, QColor(), QImage()));
  // This is a valid colour with alpha 0, which does not compare equal to the invalid QColor() that
  // the account stores.
  EXPECT_EQ(t.tab->colorWell->color(), QColor(0, 0, 0, 0));
  const auto a = localAccount(QStringLiteral("pick@offline.skylark"), 2, green, red);
  t.show(a);
  t.tab->ChangeAccColorTag(1);
  EXPECT_TRUE(t.tab->colorWell->isHidden());
  EXPECT_EQ(t.tab->colorWell->color(), quill::GetAverageHSBColorTolm(red));
  t.tab->ChangeAccColorTag(0);
  // Picking None clears the colour, whereas showing an account whose stored choice is already 0
  // leaves its blue in the well, as the first row above expects.
  EXPECT_EQ(t.tab->colorWell->color(), QColor(0, 0, 0, 0));
  t.tab->ChangeAccColorTag(2);
  EXPECT_FALSE(t.tab->colorWell->isHidden());
  t.config->selectedConfigAcc().set(nullptr);
  // With an account, tag 0 would hide the well and clear its colour. The well is still visible
  // from the Custom choice just before, so a change here would show.
  t.tab->ChangeAccColorTag(0);
  EXPECT_FALSE(t.tab->colorWell->isHidden()) << "without an account nothing changes";
}

TEST(LocalTab, TheSaveTakesTheNamesTrimmedAndTheServerSettingsAsTheyWere) {
  AccountEnv env;
  Tab t;
  const auto a = localAccount(QStringLiteral("names@offline.skylark"), 1, QColor(), QImage());
  // The server values are set on the account's own provider before it is shown. They have to come
  // back from the getter although the test types nothing for them.
  a->provider()->setRServer(QStringLiteral("kept.example.org"));
  a->provider()->setRPort(1234);
  t.show(a);
  EXPECT_EQ(t.tab->nameField->stringValue(), QStringLiteral("Name of names@offline.skylark"));
  EXPECT_EQ(t.tab->descField->stringValue(), QStringLiteral("About names@offline.skylark"));
  // Only the ends are trimmed: "  Ada Lovelace \n" becomes "Ada Lovelace" with its inner space
  // kept. An empty field gives an empty name and does not fall back to the stored one.
  struct Case {
    const char *typedName, *typedDesc, *name, *desc;
  } cases[] = {
      {"  Ada Lovelace \n", "\tArchive ", "Ada Lovelace", "Archive"},
      {"", "", "", ""},
      {"Plain", "Words inside stay", "Plain", "Words inside stay"},
  };
  for (const Case& c : cases) {
    t.tab->nameField->setStringValue(QString::fromUtf8(c.typedName));
    t.tab->descField->setStringValue(QString::fromUtf8(c.typedDesc));
    // The result mixes two sources: the names come from the fields as they stand now, while mail,
    // provider key, server and port come from the selected account.
    const ProviderPtr p = t.tab->GetFieldsToProviderAdvTab();
    EXPECT_EQ(p->userName(), QString::fromUtf8(c.name));
    EXPECT_EQ(p->descriptionName(), QString::fromUtf8(c.desc));
    EXPECT_EQ(p->mail(), a->mail());
    EXPECT_EQ(p->keyProvider(), 300);
    EXPECT_EQ(p->rServer(), QStringLiteral("kept.example.org"));
    EXPECT_EQ(p->rPort(), 1234);
  }
}

TEST(LocalTab, AnAccountWithoutAPictureKeepsTheOneShownBefore) {
  AccountEnv env;
  Tab t;
  const QImage first = t.tab->GetImageSelected();
  EXPECT_FALSE(first.isNull()) << "a built-in picture before any account";
  t.show(localAccount(QStringLiteral("none@offline.skylark"), 1, QColor(), QImage()));
  // An account with a null picture does not reset the image, so the tab's picture depends on what
  // was shown earlier. The steps below repeat this with red, to show that it holds for a real
  // account's picture and not just for the built-in one.
  EXPECT_EQ(t.tab->GetImageSelected(), first);
  const QImage red = filled(QColor(250, 0, 0));
  t.show(localAccount(QStringLiteral("red@offline.skylark"), 1, QColor(), red));
  EXPECT_EQ(t.tab->GetImageSelected(), red);
  t.show(localAccount(QStringLiteral("none2@offline.skylark"), 1, QColor(), QImage()));
  EXPECT_EQ(t.tab->GetImageSelected(), red) << "and saving stores that picture for it";
  EXPECT_EQ(t.tab->edit().profileIcon, red);
  // A picture from the menu is shown later, on the main queue.
  const QImage green = filled(QColor(0, 200, 0));
  t.tab->SelectedImage(green);
  // SelectedImage has returned but the main queue has not run since, so the old picture is still
  // the one a save would take.
  EXPECT_EQ(t.tab->GetImageSelected(), red);
  ASSERT_TRUE(pump([&] { return t.tab->GetImageSelected() == green; }));
}

TEST(LocalTab, TheTabViewShowsItInPlaceOfTheTabsForALocalAccount) {
  AccountEnv env;
  auto config = std::make_shared<ConfigController>();
  AccountSheetPorts ports;
  ports.worker = ConcurrentQueue::global(QueuePriority::Background);
  AccountRightView view(QRectF(0, 0, 540, 420), config, ports);
  config->selectedConfigAcc().set(localAccount(QStringLiteral("shown@offline.skylark"), 1, QColor(), QImage()));
  // The count is taken after the selection and before any pumping. Nobody calls Refresh here: the
  // view has to notice the change of account by itself, and the wait sees that refresh.
  const int before = view.refreshCount();
  ASSERT_TRUE(pump([&] { return view.refreshCount() > before; }));
  EXPECT_FALSE(view.localtab()->isHidden());
  EXPECT_TRUE(view.tabsViews()->isHidden());
  EXPECT_EQ(view.localtab()->nameField->stringValue(), QStringLiteral("Name of shown@offline.skylark"));
}

TEST(LocalTab, ALocalAccountsSheetMakesTheOtherTabsOnlyWhenAnotherAccountIsShown) {
  AccountEnv env;
  auto config = std::make_shared<ConfigController>();
  // The account is selected before the view is built, because the view decides at construction
  // which tabs to make.
  config->selectedConfigAcc().set(localAccount(QStringLiteral("first@offline.skylark"), 1, QColor(), QImage()));
  AccountSheetPorts ports;
  ports.worker = ConcurrentQueue::global(QueuePriority::Background);
  AccountRightView view(QRectF(0, 0, 540, 420), config, ports);
  EXPECT_EQ(view.advTab(), nullptr) << "a local account's sheet makes only its own tab";
  ASSERT_TRUE(pump([&] { return view.refreshCount() >= 1; }));
  EXPECT_FALSE(view.localtab()->isHidden());
  const auto imap = sheettest::accountWith(QStringLiteral("other@example.org"), kProviderGenericImap, {{"INBOX", kFolderInbox}});
  imap->provider()->setUserName(QStringLiteral("Other"));
  config->selectedConfigAcc().set(imap);
  // advTab() is null until the other tabs are made, so it is tested first. The second half waits
  // until they are also the ones on show.
  ASSERT_TRUE(pump([&] { return view.advTab() && !view.tabsViews()->isHidden(); }));
  EXPECT_TRUE(view.localtab()->isHidden());
  EXPECT_EQ(view.advTab()->nameField->stringValue(), QStringLiteral("Other"));
  // The new tab reads the account's passwords on the worker: its answer comes back before the
  // test's secret store and folder go.
  EXPECT_TRUE(pump([&] { return view.advTab()->passwordsRead(); }));
}

// ---- The import, into real local accounts ----

QByteArray message(int n) {
  return QStringLiteral("From: Sender <sender@example.org>\r\nTo: someone@example.org\r\nDate: Mon, 3 Jun 2024 10:%1:00 +0200\r\n"
                        "Subject: old %2\r\nMessage-ID: <old.%2@example.org>\r\n\r\nHello %2.\r\n")
      .arg(n % 60, 2, 10, QLatin1Char('0'))
      .arg(n)
      .toUtf8();
}

// 250 "eml" files in Work.mbox, 250 "emlx" files loose (the Inbox's).
void writeFixture(const QString& root) {
  // An ASSERT leaves only the function it stands in, so a failure here ends the fixture writing
  // but not the caller.
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Work.mbox")));
  for (int i = 1; i <= 500; ++i) {
    const QByteArray m = message(i);
    // Numbers 1 to 250 go to the mailbox folder and 251 to 500 to the root, so no message occurs
    // twice and each folder should end with exactly 250.
    QFile f(i <= 250 ? root + QStringLiteral("/Work.mbox/%1.eml").arg(i) : root + QStringLiteral("/%1.emlx").arg(i));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An emlx file starts with a line giving the message's length in bytes, then the message, then
    // a property list. The count covers the message alone, so it is taken from the UTF-8 bytes
    // before anything is appended. Each file is flushed and closed when f leaves the loop body.
    f.write(i <= 250 ? m : QByteArray::number(m.size()) + "\n" + m + "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
  }
}

// A missing folder gives -1, which keeps it apart from an empty one in the comparisons below.
qint64 messagesIn(const FolderPtr& f) { return f ? f->Messages().size() : -1; }
// Every message the account holds in its Inbox and "Work".
qint64 held(const LocalAccountHarness& h) {
  // Work may not exist if an import stopped before creating it, so its absence counts as 0. A
  // missing Inbox still gives -1, which fails the lower bound in the cancel test when there is no
  // Work folder either.
  const FolderPtr work = h.account->isFolderPresentName(QStringLiteral("Work"));
  return messagesIn(h.inbox()) + (work ? messagesIn(work) : 0);
}

// The tab is declared last, so it is destroyed before the accounts it may have selected, the
// message files and the environment.
struct Imports : ::testing::Test {
  AccountEnv env;
  QTemporaryDir files;
  LocalAccountHarness first{QStringLiteral("first"), 7}, second{QStringLiteral("second"), 8};
  Tab t;
  void SetUp() override {
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no import runs on an
    // account that did not open.
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    writeFixture(files.filePath(QStringLiteral("old")));
  }
  // Presses the button and answers the panel once `before` has run.
  void importWith(const QString& path, const std::function<void()>& before = {}) {
    t.tab->importBtn->performClick();
    // The button is disabled from the press on, while the panel is still open, so a second import
    // cannot be started from it in the meantime.
    ASSERT_FALSE(t.tab->importBtn->isEnabled());
    ASSERT_TRUE(t.panels.pending);
    // This runs between the press and the answer, which is the only time a test can change the
    // account with the panel still open.
    if (before) before();
    t.panels.answer(path);
  }
  bool ended() {
    // Both halves are needed. A cancelled sheet closes at once while its import may still be
    // stopping, and the button comes back only when the import has stopped.
    return pump([&] { return t.tab->importBtn->isEnabled() && !t.tab->importSheet(); });
  }
};

TEST_F(Imports, FiveHundredFilesImportOnceThroughTheSheetAndASecondImportAddsNone) {
  t.show(first.account);
  importWith(files.filePath(QStringLiteral("old")));
  // The sheet can be destroyed when its import ends, which may happen during any pumping; the
  // QPointer then turns null instead of dangling.
  QPointer<LocalImportView> sheet = t.tab->importSheet();
  ASSERT_TRUE(sheet) << "the sheet is up while the import runs";
  EXPECT_TRUE(sheet->window()->isVisible());
  EXPECT_EQ(sheet->window()->windowTitle(), QStringLiteral("Import Messages"));
  // The sheet once the import has drawn into it, for a person to look at.
  pump([&] { return !sheet || sheet->draws() > 0; });
  // A fast import may have closed the sheet before it drew anything. The wait above ends in that
  // case too, and the picture is skipped without failing the test.
  if (sheet && sheet->window()->isVisible()) {
    QDir().mkpath(testing::testOutputFolder());
    (void)sheet->window()->grab().save(testing::testOutputFolder() + QStringLiteral("/local-import-sheet-mid-run.png"));
  }
  ASSERT_TRUE(ended());
  EXPECT_EQ(t.tab->lastImportField()->stringValue(), QStringLiteral("500 messages added."));
  EXPECT_EQ(messagesIn(first.inbox()), 250);
  EXPECT_EQ(messagesIn(first.account->isFolderPresentName(QStringLiteral("Work"))), 250);
  EXPECT_EQ(messagesIn(second.inbox()), 0);
  // Checked before the second press, so it shows that one press reports one event.
  EXPECT_EQ(t.events, (QStringList{QStringLiteral("Advanced_ImkportLocal")}));

  importWith(files.filePath(QStringLiteral("old")));
  ASSERT_TRUE(ended());
  // The second run finds all 500 and adds none, and the folder counts below confirm that the text
  // is true: both stay at 250.
  EXPECT_EQ(t.tab->lastImportField()->stringValue(), QStringLiteral("0 messages added, 500 already there."));
  EXPECT_EQ(messagesIn(first.inbox()), 250);
  EXPECT_EQ(messagesIn(first.account->isFolderPresentName(QStringLiteral("Work"))), 250);
}

TEST_F(Imports, TheImportGoesToTheAccountChosenWhenThePanelClosesOrToNoneThatIsNotLocal) {
  t.show(first.account);
  // The button is pressed with the first account shown and the panel is answered with the second
  // one shown. The 250 loose files then land in the second account's Inbox.
  importWith(files.filePath(QStringLiteral("old")), [&] { t.show(second.account); });
  ASSERT_TRUE(ended());
  EXPECT_EQ(messagesIn(first.inbox()), 0);
  EXPECT_EQ(messagesIn(second.inbox()), 250);

  const auto imap = sheettest::accountWith(QStringLiteral("imap@example.org"), kProviderGenericImap, {{"INBOX", kFolderInbox}});
  importWith(files.filePath(QStringLiteral("old")), [&] { t.show(imap); });
  // Read without pumping: the refusal happens inside the panel's answer, so the button is already
  // back when importWith returns.
  EXPECT_TRUE(t.tab->importBtn->isEnabled()) << "no import starts for an account that is not local";
  EXPECT_FALSE(t.tab->importSheet());

  // A cancelled panel, or one answering an empty path, starts none either.
  for (const QString& path : {QString(), QStringLiteral("/")}) {
    // The account is local again, so only the path can be the reason that no import starts.
    t.show(first.account);
    importWith(path);
    EXPECT_TRUE(t.tab->importBtn->isEnabled());
    EXPECT_FALSE(t.tab->importSheet());
  }
  EXPECT_EQ(messagesIn(first.inbox()), 0);
}

TEST_F(Imports, AFolderWithoutMessageFilesEndsWithNothingAdded) {
  const QString empty = files.filePath(QStringLiteral("empty"));
  ASSERT_TRUE(QDir().mkpath(empty));
  // The folder is not empty, but its one file has neither of the suffixes that the fixture uses
  // for messages.
  QFile note(empty + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("not mail");
  note.close();
  t.show(first.account);
  importWith(empty);
  // Unlike the refused paths above, this import does start and runs to its end, so the test has to
  // wait for it before reading the result.
  ASSERT_TRUE(ended());
  EXPECT_TRUE(t.tab->lastImportField()->stringValue().startsWith(QStringLiteral("0 messages added")))
      << t.tab->lastImportField()->stringValue().toStdString();
}

// ---- The sheet alone, driven as an import drives it ----

TEST(LocalImportView, CancelAndEscapeStopTheImportAndCloseTheSheetAtOnce) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    LocalImportView* sheet = LocalImportView::Show(nullptr);
    // The window may be destroyed once the sheet closes, so it is held by a QPointer. The plain
    // sheet pointer is not used again after the wait for closing.
    QPointer<QWidget> panel = sheet->window();
    int stops = 0;
    // begin connects both directions: the import reports its steps through the returned view, and
    // the sheet asks the import to stop through the callback, counted here.
    const auto view = sheet->port()->begin(QStringLiteral("Importing Messages"), [&] { ++stops; });
    view->progressed(10, 100, QStringLiteral("3 messages added"));
    EXPECT_EQ(sheet->countField->stringValue(), QStringLiteral("3 messages added"));
    // 10 of 100 steps gives the fraction 0.1.
    EXPECT_DOUBLE_EQ(sheet->progressDown->fraction(), 0.1);
    if (escape) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // The key goes straight to the sheet, so the test does not depend on which window has the
      // focus.
      QApplication::sendEvent(sheet, &press);
    } else {
      sheet->btnCancel->performClick();
    }
    // Both checks come before any pumping: the import is told to stop during the click or key
    // press itself, and only the closing of the window may come later.
    EXPECT_TRUE(sheet->canceled());
    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(pump([&] { return !panel || !panel->isVisible(); }));
    // The import's later steps and its end reach nothing.
    view->progressed(20, 100, QStringLiteral("later"));
    view->ended(QStringLiteral("done"), false);
    EXPECT_EQ(stops, 1);
  }
}

TEST_F(Imports, CancellingTheSheetKeepsWhatWasStoredAndGivesTheButtonBackWhenTheImportStops) {
  t.show(first.account);
  importWith(files.filePath(QStringLiteral("old")));
  ASSERT_TRUE(t.tab->importSheet());
  // Cancelled before the main queue runs again. How many messages the worker has stored by then
  // depends on timing, so the checks below accept a range and not one number.
  t.tab->importSheet()->Cancel();
  ASSERT_TRUE(ended());
  const qint64 kept = held(first);
  EXPECT_GE(kept, 0);
  EXPECT_LE(kept, 500);
  // Whatever was stored is whole: a second import adds exactly the rest.
  importWith(files.filePath(QStringLiteral("old")));
  ASSERT_TRUE(ended());
  // The sum shows both that nothing is lost and that nothing is doubled: if 120 were kept, the
  // second run must add 380.
  EXPECT_EQ(held(first), 500);
}

}  // namespace
}  // namespace skylark
