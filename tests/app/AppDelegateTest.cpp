// The delegate's own steps without a person: the safe-mode flag, later launches with the Dock
// commands, the clean-exit marker after a quit, and a quit that waits for the sends to end.
#include "AppTestHome.h"
#include "app/life/AppDelegate.h"
#include "app/AppComposition.h"
#include "app/services/AppPreferences.h"
#include "app/logic/FocusProvider.h"
#include "settings/prefs/PreferencesWindow.h"

#include "OutboxTestSupport.h"
#include "app/window/AppLogic.h"
#include "app/window/AppMenus.h"
#include "app/outbox/AppOutbox.h"
#include "app/life/LogicAppController.h"
#include "accounts/AccountsController.h"
#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "platform/foundation/MainQueue.h"
#include "app/window/MainWindow.h"
#include "app/logic/CleanExit.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "app/menus/MissingParts.h"
#include "core/Const.h"
#include "core/Logic.h"
#include "platform/foundation/DataFolder.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KMenu.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::Home;

struct Answering {
  QStringList seen;
  explicit Answering(int index) {
    KAlert::setAutoAnswer([this, index](const KAlert& alert) -> std::optional<int> {
      seen << alert.messageText();
      return index;
    });
  }
  ~Answering() { KAlert::setAutoAnswer(nullptr); }
};

// A quit that ended with QCoreApplication::exit while no event loop ran (the delegate's last
// step, as in the tests above) leaves that exit pending, and Qt ends the next loop at once: a
// question's own loop then returns unanswered. One loop of our own takes it.
void takePendingExit() {
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

struct RecordingController : AppController {
  QStringList calls;
  std::vector<Error> closings;
  void RefreshMailsInbox() override { calls << QStringLiteral("RefreshMailsInbox"); }
  void NewWindowMessage() override { calls << QStringLiteral("NewWindowMessage"); }
  void openArguments(const QStringList& a) override { calls << QStringLiteral("open ") + a.join(QLatin1Char(' ')); }
  std::vector<Error> Terminate(bool dirty) override {
    calls << QStringLiteral("Terminate dirty=%1").arg(dirty);
    return closings;
  }
};

TEST(AppDelegate, SafeModeIsSetFromTheAnswerToTheSafeBootQuestion) {
  struct Case { QStringList arguments; int answer; bool asked, safeMode; };
  const Case cases[] = {{{QStringLiteral("--safe-mode")}, 0, true, true},
                        {{QStringLiteral("--safe-mode")}, 2, true, false},
                        {{}, 0, false, false}};  // no Shift reaches an offscreen program
  for (const Case& c : cases) {
    Answering answering(c.answer);
    AppDelegate delegate(c.arguments);
    ASSERT_TRUE(delegate.perform(LaunchStep::SafeBootPrompt).ok());
    ASSERT_TRUE(delegate.perform(LaunchStep::BuildSwitches).ok());
    EXPECT_EQ(answering.seen, c.asked ? QStringList{QStringLiteral("Safe Boot")} : QStringList());
    EXPECT_EQ(delegate.safeMode(), c.safeMode);
    EXPECT_EQ(Const::sharedConst().safeMode(), c.safeMode);
  }
  Const::sharedConst().setSafeMode(false);
}

TEST(AppDelegate, LaterLaunchesRunTheDockCommandsAndHandOnTheRest) {
  auto controller = std::make_shared<RecordingController>();
  AppDelegate delegate({}, controller);
  delegate.handleLaunch({QStringLiteral("--get-new-mail")});
  delegate.handleLaunch({QStringLiteral("--compose")});
  delegate.handleLaunch({QStringLiteral("mailto:ann@example.org"), QStringLiteral("--safe-mode")});
  delegate.handleLaunch({});  // a plain reopen
  EXPECT_EQ(controller->calls, (QStringList{QStringLiteral("RefreshMailsInbox"), QStringLiteral("NewWindowMessage"),
                                            QStringLiteral("open mailto:ann@example.org")}));
}

// A companion starts the program, or reaches the running one, with --background: nothing is
// opened and nothing else is handed on; the share a launch made is handed on as its folder.
TEST(AppDelegate, ABackgroundLaunchHandsNothingOnAndShowsNothing) {
  auto controller = std::make_shared<RecordingController>();
  AppDelegate delegate({}, controller);
  delegate.handleLaunch({QStringLiteral("--background")});
  delegate.handleLaunch({QStringLiteral("--shared"), QStringLiteral("/d/Share/r1")});
  EXPECT_EQ(controller->calls, QStringList{QStringLiteral("open --shared /d/Share/r1")});
}

// A quit while messages are on the wire: the sending question, then (answered "Quit") the sends'
// end, the window saying what is awaited, and only once the outbox has ended them the stores close.
TEST(AppDelegate, AQuitWhileSendingEndsTheSendsBeforeTheStoresClose) {
  struct Sending : RecordingController {
    std::function<void()> finished;
    std::chrono::milliseconds wait{0};
    int LocalActivelySending() override { return finished ? 0 : 1; }
    int LocalAwaitingAnswer() override { return 1; }
    void finishSending(std::chrono::milliseconds w, std::function<void()> done) override {
      calls << QStringLiteral("finishSending");
      wait = w;
      finished = std::move(done);
    }
  };
  Home home;
  auto controller = std::make_shared<Sending>();
  AppDelegate delegate({}, controller);
  ASSERT_TRUE(delegate.perform(LaunchStep::InitializeLogic).ok());
  Answering answering(2);  // "Quit"
  delegate.requestQuit();
  EXPECT_EQ(answering.seen, QStringList{QStringLiteral("Sending Messages")});
  EXPECT_FALSE(delegate.terminated()) << "the stores stay open while a committed message's answer is awaited";
  EXPECT_EQ(controller->calls, QStringList{QStringLiteral("finishSending")});
  EXPECT_EQ(controller->wait, std::chrono::milliseconds(AppDelegate::kQuitAnswerWait));
  bool shown = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible() && label->text().contains(QStringLiteral("30 seconds")))
      shown = true;
  EXPECT_TRUE(shown) << "a window says what the quit waits for";
  delegate.requestQuit();  // a second quit meanwhile starts nothing new
  EXPECT_EQ(controller->calls.size(), 1);
  ASSERT_TRUE(controller->finished);
  controller->finished();
  EXPECT_TRUE(delegate.terminated());
  EXPECT_EQ(controller->calls, (QStringList{QStringLiteral("finishSending"), QStringLiteral("Terminate dirty=1")}));
}

// The same quit through the program's own controller and outbox, against a server that holds
// its answer to the data 5 s: the question counts the transfer, the quit waits for the answer,
// records it, and only then closes the stores; the message was delivered once.
TEST(AppDelegate, AQuitPastTheGateWaitsForTheServersAnswerAndRecordsIt) {
  SKYLARK_REQUIRE_SERVERS();
  takePendingExit();  // the "Sending Messages" question runs a loop of its own
  Home home;
  AppDelegate delegate({});
  ASSERT_TRUE(delegate.perform(LaunchStep::InitializeLogic).ok());
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->outbox());
  const AccountModelPtr account = accountstest::serverAccount(113);
  ASSERT_TRUE(logic->accounts()->AddModel(account));
  const QString to = accountstest::recipient(QStringLiteral("slow-data5-app-quit"));
  std::optional<Error> handed;
  logic->outbox()->send(outboxtest::testMessage(account->rowid(), account->mail(), to), [&](Error e) { handed = e; });
  LogicAppController controller;  // the delegate's own kind: it reads the running program
  // The hand-over's answer and the transfer's state reach the main thread in either order.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return handed.has_value() && controller.LocalAwaitingAnswer() == 1; },
                                             std::chrono::seconds(20)));
  ASSERT_TRUE(handed->ok()) << handed->description.toStdString();
  EXPECT_EQ(controller.LocalActivelySending(), 1);
  Answering answering(2);  // "Quit"
  delegate.requestQuit();
  EXPECT_EQ(answering.seen, QStringList{QStringLiteral("Sending Messages")});
  EXPECT_FALSE(delegate.terminated());
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return delegate.terminated(); }, std::chrono::seconds(40)));
  EXPECT_EQ(outboxtest::received(to), 1);
  EXPECT_TRUE(logic->outbox()->store()->rowsIn({OutboxState::kUnknown, OutboxState::kQueued}).isEmpty())
      << "the answer was recorded before Local.db closed";
}

TEST(AppDelegate, AQuitWithNothingPendingEndsOnceAndLeavesTheMarkerToTheController) {
  for (bool storeFails : {false, true}) {
    Home home;
    auto controller = std::make_shared<RecordingController>();
    if (storeFails) controller->closings = {Error(), Error(QStringLiteral("store"), 5, QStringLiteral("disk I/O error"))};
    AppDelegate delegate({}, controller);
    ASSERT_TRUE(delegate.perform(LaunchStep::InitializeLogic).ok());
    delegate.requestQuit();
    EXPECT_TRUE(delegate.terminated());
    EXPECT_EQ(controller->calls, QStringList{QStringLiteral("Terminate dirty=0")});
    // The controller writes the marker only after clean closings (its own tests); the delegate
    // never writes one, so a failed closing cannot be covered by a second write.
    const QString marker = QDir(DataFolder::path(DataFolder::Subfolder::General)).filePath(CleanExit::kMarkerName);
    EXPECT_FALSE(QFile::exists(marker));
    delegate.applicationWillTerminate();  // once only
    EXPECT_EQ(controller->calls.size(), 1);
  }
}

// Quit from the menu bar ends the running event loop even though the main window, closed by
// itself, stays (it asks for a quit of its own instead).
TEST(AppDelegate, QuitFromTheMenuEndsTheEventLoopWhileTheWindowWouldStay) {
  Home home;
  auto controller = std::make_shared<RecordingController>();
  AppDelegate delegate({}, controller);
  for (LaunchStep step : {LaunchStep::InitializeLogic, LaunchStep::MainMenuController, LaunchStep::InitZeroLogin,
                          LaunchStep::MainWindowDelegate})
    ASSERT_TRUE(delegate.perform(step).ok());
  ASSERT_TRUE(delegate.menus() && delegate.window());
  KMenuItem* quit = delegate.menus()->model().item(QStringLiteral("quitx"));
  ASSERT_TRUE(quit);
  QTimer::singleShot(0, quit, [quit] { quit->trigger(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });  // the quit was refused
  guard.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(delegate.terminated());
  EXPECT_EQ(controller->calls, QStringList{QStringLiteral("Terminate dirty=0")});
}

// The program's Quit is validated without the menu's capture of the selection (which expands
// the selected messages' conversations, read from their store when not at hand): Ctrl+Q's first
// step reads no message store on the main thread.
TEST(AppDelegate, QuitsValidationLeavesTheSelectionUnread) {
  Home home;
  AppDelegate delegate({}, std::make_shared<RecordingController>());
  for (LaunchStep step : {LaunchStep::InitializeLogic, LaunchStep::MainMenuController})
    ASSERT_TRUE(delegate.perform(step).ok());
  KMenuItem* quit = delegate.menus()->model().item(QStringLiteral("quitx"));
  ASSERT_TRUE(quit);
  EXPECT_TRUE(delegate.menus()->model().validator()(*quit));
  const auto validatedIn = quit->property(MainMenuController::kContextProperty).value<MenuContextPtr>();
  ASSERT_TRUE(validatedIn);
  // The capture of this event, which every item that reads the selection shares.
  EXPECT_NE(validatedIn, delegate.menus()->controller().context());
  KMenuItem* reply = delegate.menus()->model().item(QStringLiteral("reply"));
  ASSERT_TRUE(reply);
  (void)delegate.menus()->model().validator()(*reply);
  EXPECT_EQ(reply->property(MainMenuController::kContextProperty).value<MenuContextPtr>(), delegate.menus()->controller().context());
}

// Preferences… (Ctrl+,) is enabled and opens the preferences window, made at this first opening;
// while it is the active window the controller hears that the preferences window has the keys.
TEST(AppDelegate, PreferencesOpensTheWindowAtItsFirstOpening) {
  Home home;
  AppDelegate delegate({}, std::make_shared<RecordingController>());
  for (LaunchStep step : {LaunchStep::InitializeLogic, LaunchStep::MainMenuController})
    ASSERT_TRUE(delegate.perform(step).ok());
  const auto logic = delegate.composition().logic();
  ASSERT_TRUE(logic && logic->preferences());
  EXPECT_FALSE(logic->preferences()->window());  // nothing made at start-up
  KMenuItem* preferences = delegate.menus()->model().item(QStringLiteral("preferencesx"));
  ASSERT_TRUE(preferences);
  EXPECT_EQ(preferences->keyEquivalent(), QStringLiteral(","));
  EXPECT_TRUE(delegate.menus()->model().validator()(*preferences));
  QStringList seen;
  KAlert::setAutoAnswer([&seen](const KAlert& alert) -> std::optional<int> {
    seen << alert.messageText();
    return 0;
  });
  delegate.menus()->controller().performAction(MainMenuModel::kTaggedAction, preferences);
  QCoreApplication::processEvents();
  KAlert::setAutoAnswer(nullptr);
  EXPECT_TRUE(seen.isEmpty());
  PreferencesWindow* window = logic->preferences()->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Accounts");
  QApplication::setActiveWindow(window);
  EXPECT_EQ(logic->ports().focus->keyWindowKind(), FocusProvider::kWindowPreferences);
  window->close();
}

// Window > Global Address List asks the Exchange servers, so it is on only while an enabled
// Exchange account exists, looked at each time the menu opens; off, its tip says why.
TEST(AppDelegate, TheGlobalAddressListIsOnOnlyWhileAnExchangeAccountExists) {
  Home home;
  AppDelegate delegate({}, std::make_shared<RecordingController>());
  for (LaunchStep step : {LaunchStep::InitializeLogic, LaunchStep::MainMenuController})
    ASSERT_TRUE(delegate.perform(step).ok());
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->accounts());
  KMenuItem* gal = delegate.menus()->model().item(QStringLiteral("gal"));
  ASSERT_TRUE(gal);
  const auto opened = [&] {
    delegate.menus()->controller().invalidateContext();
    return delegate.menus()->model().validator()(*gal);
  };
  const QString why = QStringLiteral("Needs an enabled Exchange account: the global address list is on Exchange servers.");
  EXPECT_FALSE(opened());
  EXPECT_EQ(gal->toolTip(), why);

  auto account = AccountModel::create(AccountKind::Exchange);
  account->updateSettings([](AccountSettings& s) { s.typex = 2; });
  auto provider = std::make_shared<ProviderModel>();
  provider->setKeyProvider(kProviderExchange);
  provider->setMail(QStringLiteral("alice@corp.example.com"));
  provider->setName(QStringLiteral("Alice"));
  provider->setEndPoint(QStringLiteral("https://127.0.0.1:9/EWS/Exchange.asmx"));  // nobody listens
  provider->setRUser(QStringLiteral("CORP\\alice"));
  account->setProvider(provider);
  ASSERT_TRUE(logic->accounts()->AddModel(account)) << logic->accounts()->lastError().description.toStdString();
  EXPECT_TRUE(opened());
  EXPECT_NE(gal->toolTip(), why);  // an item without a tip of its own answers its title
  account->setEnabled(false);
  EXPECT_FALSE(opened());
  EXPECT_EQ(gal->toolTip(), why);
  account->setEnabled(true);
  EXPECT_TRUE(opened());
  EXPECT_TRUE(logic->accounts()->RemoveModel(account));
  EXPECT_FALSE(opened());
  EXPECT_EQ(gal->toolTip(), why);
}

}  // namespace
}  // namespace skylark
