// The Account Sharing list: the rows by sharing mode (here only, here and kept by the service,
// kept only by the service), the cells' switch, Import and mark for each, every switch disabled
// with its reason while the service is off, a refused switch going back, a refused import's
// alert, a selected row's drawing, and the reload on the registry's notices.
#include <gtest/gtest.h>

#include <QSet>

#include "SheetTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/RecordingCanvas.h"
#include "settings/accounts/SharingAccountView.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using sheettest::accountWith;

// Runs the main queue until the condition holds or 20 seconds have passed. The callers assert the
// result, so a notice that never comes fails the test instead of hanging it.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(20)); }

// A service of the test: on or off, with records named by their files, refusing when told.
struct FakeSharing final : AccountSharingService {
  bool enabled = true;
  bool refuse = false;
  // A path listed here is only a name. What a file gives is decided by recordFiles in List, so a
  // path without an entry there stands for a broken file.
  QStringList files;
  QStringList calls;
  bool isEnabledCloudKit() const override { return enabled; }
  QString unavailableReason() const override { return QStringLiteral("Sharing is off here."); }
  QStringList RemoteAccountsUrls() const override { return files; }
  // The call is noted before the answer, so a refused one is listed too. done runs before this
  // returns, which means a refusal reaches the controller while the click is still being handled.
  void saveAccountRecord(const std::shared_ptr<AccountModel>& a, std::function<void(const Error&)> done) override {
    calls << QStringLiteral("save ") + a->mail();
    done(refuse ? Error(kSkylarkErrorDomain, 20003, QStringLiteral("refused")) : Error());
  }
  void deleteAccountRecord(const std::shared_ptr<AccountModel>& a, std::function<void(const Error&)> done) override {
    calls << QStringLiteral("delete ") + a->mail();
    done(refuse ? Error(kSkylarkErrorDomain, 20003, QStringLiteral("refused")) : Error());
  }
};

// The ports capture this, so a List must stay where it was built; each test keeps it as a local.
// controller and pane are declared last and so let go first, while the lists the ports read still
// exist.
struct List {
  std::shared_ptr<FakeSharing> service = std::make_shared<FakeSharing>();
  QList<AccountModelPtr> registered;
  QMap<QString, AccountModelPtr> recordFiles;  // file → account it gives
  QStringList alerts;
  bool addAnswer = false;
  std::shared_ptr<sheettest::HeldWorker> worker = std::make_shared<sheettest::HeldWorker>();
  std::shared_ptr<SharingAccountController> controller;
  std::unique_ptr<SharingAccountView> pane;

  List() {
    registered << accountWith(QStringLiteral("here@example.org"), kProviderGenericImap, {})
               << accountWith(QStringLiteral("Both@Example.org"), kProviderGenericImap, {});
    recordFiles.insert(QStringLiteral("/records/both.sls"), accountWith(QStringLiteral("both@example.org"), kProviderGenericImap, {}));
    recordFiles.insert(QStringLiteral("/records/away.sls"), accountWith(QStringLiteral("away@example.org"), kProviderGenericImap, {}));
    // broken.sls has no entry in recordFiles, so readFile gives a null account for it. It stands
    // between the two good files to show that the reading goes on past it.
    service->files = {QStringLiteral("/records/both.sls"), QStringLiteral("/records/broken.sls"), QStringLiteral("/records/away.sls")};
    SharingAccountController::Ports p;
    p.model.accounts = [this] { return registered; };
    p.model.registered = [this](const QString& mail) {
      for (const auto& a : registered)
        if (a->mail().compare(mail, Qt::CaseInsensitive) == 0) return true;
      return false;
    };
    p.model.readFile = [this](const QString& path) { return recordFiles.value(path); };
    p.model.service = service;
    // False until a test sets addAnswer, so an import is refused by default. An accepted one adds
    // nothing to registered either, and the away row keeps its mode.
    p.addAndStart = [this](const AccountModelPtr&) { return addAnswer; };
    p.worker = worker;
    p.alert = [this](const QString& text) { alerts << text; };
    controller = SharingAccountController::create(p);
    pane = std::make_unique<SharingAccountView>(QRectF(0, 0, 640, 400));
    controller->AssignTable(pane->table());
    // Lays the rows out once, so that the cells can be asked for as soon as the List is built.
    pane->table()->layoutIfNeeded();
  }
  // Gives null when the view at the row is of another type, which is why the loops assert the cell
  // before using it.
  SharingAccountCellView* cell(qint64 row) {
    return dynamic_cast<SharingAccountCellView*>(pane->table()->viewAtColumn(0, row, true));
  }
};

TEST(SharingAccount, EachModeShowsItsSwitchImportAndMark) {
  AccountEnv env;
  List l;
  ASSERT_EQ(l.controller->data().size(), 3) << "a record of a listed address adds no row; a broken file none";
  struct Case {
    const char* mail;
    unsigned mode;
    bool on, importShown;
  } cases[] = {
      {"here@example.org", 1, false, false},
      {"Both@Example.org", 3, true, false},
      {"away@example.org", 2, true, true},
  };
  for (qint64 row = 0; row < 3; ++row) {
    // The cases stand in row order: the registered accounts first, in their own order, then the
    // address known only from a record. The modes add up as 1 for listed here and 2 for kept by
    // the service, so both together make 3.
    const Case& c = cases[row];
    SCOPED_TRACE(c.mail);
    EXPECT_EQ(l.controller->data()[row].mail, QString::fromLatin1(c.mail));
    EXPECT_EQ(l.controller->data()[row].sharingMode, c.mode);
    SharingAccountCellView* cell = l.cell(row);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->shareiCloud->isEnabled());
    EXPECT_EQ(cell->shareiCloud->state() == kOnState, c.on);
    EXPECT_EQ(cell->importBtn->isHidden(), !c.importShown);
    if (c.importShown) EXPECT_EQ(cell->importBtn->frame().topLeft(), QPointF(cell->bounds().width() - 170, 6));
    RecordingCanvas canvas;
    cell->drawRect(canvas, cell->bounds());
    const QString log = canvas.log();
    EXPECT_TRUE(log.contains(QStringLiteral("44,6,300,20"))) << "the address";
    // The mark and the Import button exclude each other: modes 1 and 3 draw the mark, and mode 2,
    // with no account on this computer, shows the button instead.
    EXPECT_EQ(log.contains(QStringLiteral("421,8,16,16")), !c.importShown) << "the this-computer mark";
  }
}

TEST(SharingAccount, WhileTheServiceIsOffEverySwitchIsDisabledWithItsReason) {
  AccountEnv env;
  List l;
  l.service->enabled = false;
  // The List was built with the service on and setting the flag posts no notice, so the reload is
  // asked for directly.
  l.controller->ReloadData();
  l.pane->table()->layoutIfNeeded();
  ASSERT_EQ(l.controller->data().size(), 2) << "no records are listed";
  for (qint64 row = 0; row < 2; ++row) {
    SharingAccountCellView* cell = l.cell(row);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->shareiCloud->isEnabled());
    EXPECT_EQ(cell->shareiCloud->toolTip(), QStringLiteral("Sharing is off here."));
    EXPECT_EQ(cell->shareiCloud->state(), kOffState);
    EXPECT_TRUE(cell->importBtn->isHidden());
  }
}

TEST(SharingAccount, ARefusedSwitchGoesBackAndARefusedImportSaysSoAndStaysDisabled) {
  AccountEnv env;
  List l;
  // Set after the rows were built. It changes only the answers to save and delete, so the list
  // still has its three modes.
  l.service->refuse = true;
  SharingAccountCellView* here = l.cell(0);
  here->shareiCloud->performClick();  // off → on
  // Checked without pumping: the service is asked during the click itself.
  EXPECT_EQ(l.service->calls, QStringList{QStringLiteral("save here@example.org")});
  ASSERT_TRUE(pump([&] { return here->shareiCloud->state() == kOffState; }));
  SharingAccountCellView* both = l.cell(1);
  both->shareiCloud->performClick();  // on → off
  ASSERT_TRUE(pump([&] { return both->shareiCloud->state() == kOnState; }));
  // The delete goes out with the account's own spelling, not the lower-case one of the record
  // file.
  EXPECT_EQ(l.service->calls.last(), QStringLiteral("delete Both@Example.org"));

  SharingAccountCellView* away = l.cell(2);
  away->importBtn->performClick();
  // The import's block is still held by the worker here, so this shows that the click itself
  // disables the button, before any result is known.
  EXPECT_FALSE(away->importBtn->isEnabled());
  l.worker->runAll();
  ASSERT_TRUE(pump([&] { return !l.alerts.isEmpty(); }));
  EXPECT_EQ(l.alerts, QStringList{QStringLiteral("Cannot Import  away@example.org")}) << "two blanks before the address";
  EXPECT_FALSE(away->importBtn->isEnabled());

  l.addAnswer = true;
  // The refusal left the button disabled, so it is enabled by hand for a second try.
  away->importBtn->setEnabled(true);
  away->importBtn->performClick();
  l.worker->runAll();
  // The click disabled the button again, so finding it enabled means that the accepted import has
  // ended. The alert count stays at the one from the refusal.
  ASSERT_TRUE(pump([&] { return away->importBtn->isEnabled(); }));
  EXPECT_EQ(l.alerts.size(), 1);
}

TEST(SharingAccount, ASelectedRowDrawsTheGradientTheTopLineAndWhiteText) {
  AccountEnv env;
  List l;
  l.pane->table()->selectRowIndexes(KIndexSet{0}, false);
  l.pane->table()->layoutIfNeeded();
  SharingAccountCellView* cell = l.cell(0);
  ASSERT_TRUE(cell->isSelected());
  RecordingCanvas canvas;
  cell->drawRect(canvas, cell->bounds());
  const QString log = canvas.log();
  EXPECT_TRUE(log.contains(QStringLiteral("grad="))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("angle=90")));
  // The top line is a filled rectangle one unit high over the full width of the cell, so the
  // expected text is put together from the cell's own width.
  EXPECT_TRUE(log.contains(QStringLiteral("fill rect=(0,0,") + QString::number(cell->bounds().width()) + QStringLiteral(",1)")))
      << log.toStdString();
  EXPECT_FALSE(l.cell(1)->isSelected()) << "one row at most";
}

TEST(SharingAccount, TheRowsFollowTheRegistryAndTheServiceNotices) {
  AccountEnv env;
  List l;
  // The address now has both an account and a record, so its mode goes from 2 to 3. The row count
  // is 3 before and after, and only the mode tells that the reload has happened.
  l.registered << accountWith(QStringLiteral("away@example.org"), kProviderGenericImap, {});
  NotificationCenter::defaultCenter().post(Notification(kAddedAccount));
  ASSERT_TRUE(pump([&] { return l.controller->data().size() == 3 && l.controller->data()[2].sharingMode == 3; }));
  l.service->files.clear();
  NotificationCenter::defaultCenter().post(Notification(kSharingAccountChanged));
  // Without record files the third row stays because its account is registered, and its mode falls
  // from 3 to 1. The size is tested first so that index 2 is read only when it exists.
  ASSERT_TRUE(pump([&] { return l.controller->data().size() == 3 && l.controller->data()[2].sharingMode == 1; }));
}

}  // namespace
}  // namespace skylark
