// Undo Send against the loopback SMTP server. On the manual clock: the bar counts a 10-s delay
// down from the stored due time, Undo takes the message back as a draft with what it held and the
// server never receives it, Edit ▸ Undo Send follows the bar and gives way to a later change to
// messages; past the due time Undo is refused and the bar's Cancel stops the message before its
// terminator. In the launched program the bar's Undo and Edit ▸ Undo Send bring the composer back
// with the message. A message refused by the server keeps its words, and Retry sends it once
// more. A quit while the server holds a transfer names one message and offers to send it later.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "OutboxTestSupport.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/window/AppMenus.h"
#include "app/window/AppMessageMenus.h"
#include "app/menus/MessageContextMenu.h"
#include "app/outbox/AppOutbox.h"
#include "app/outbox/AppUndoSend.h"
#include "app/life/LogicAppController.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/DocFieldsView.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/ManualTime.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/list/view/UndoSendBar.h"
#include "ui/main/MainView.h"
#include "support/ComposerBody.h"

namespace skylark {
namespace {

using namespace OutboxState;
using outboxtest::received;

constexpr int kUserClock = 191, kUserProgram = 192, kUserRefused = 193, kUserAtOnce = 194;

bool pump(const std::function<bool()>& done, int seconds = 30) { return testing::pump(done, seconds); }

// The outbox as the program opens it, on a Local.db of its own, with a send delay of 10 s on the
// test's manual clock.
struct DelayedOutbox {
  QTemporaryDir dir;
  AccountModelPtr account;
  std::shared_ptr<AppOutbox> outbox;
  std::atomic<quint64> filed{0};  // the operation history's count of entries
  QList<LightModelPtr> reopened;
  std::shared_ptr<AppUndoSend> port;

  explicit DelayedOutbox(int user, int windowDelayMs = 0) : account(outboxtest::smtpAccount(user)) {
    account->setRowid(1);
    qputenv("SKYLARK_SEND_WINDOW_DELAY_MS", QByteArray::number(windowDelayMs));
    AppOutbox::Hooks hooks;
    hooks.account = [this](qint64 id) { return id == 1 ? account : nullptr; };
    hooks.copies = std::make_shared<NoOutboxCopies>();
    hooks.sendDelay = [] { return 10.0; };
    hooks.clock = KScheduler::shared().clock();
    hooks.historyMark = [this] { return filed.load(); };
    outbox = AppOutbox::create(std::move(hooks));
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
    qunsetenv("SKYLARK_SEND_WINDOW_DELAY_MS");
    AppUndoSend::Hooks h;
    h.outbox = [o = outbox] { return o; };
    h.reopen = [this](const LightModelPtr& m) { reopened << m; };
    port = std::make_shared<AppUndoSend>(std::move(h));
  }
  ~DelayedOutbox() {
    outbox->close();
    const auto scheduler = outbox->scheduler();
    EXPECT_TRUE(pump([&] { return !scheduler || scheduler->running() == 0; })) << "a run outlived the test";
  }
  AppOutbox::Queued send(const QString& to, const QString& text) {
    OutgoingMessage m = outboxtest::testMessage(1, account->mail(), to, text);
    m.subject = QStringLiteral("Taken back");
    std::optional<AppOutbox::Queued> queued;
    outbox->send(m, std::function<void(const AppOutbox::Queued&)>([&](const AppOutbox::Queued& q) { queued = q; }));
    EXPECT_TRUE(pump([&] { return queued.has_value(); }));
    return queued.value_or(AppOutbox::Queued{});
  }
  qint64 state(qint64 rowid) const { return outboxtest::stateOf(*outbox->store(), rowid); }
  // Runs a command through the outbox's queue: everything asked of it before has been done.
  void settle() {
    std::optional<QString> why;
    outbox->retry({}, [&](const QString& w) { why = w; });
    EXPECT_TRUE(pump([&] { return why.has_value(); }));
  }
};

TEST(AppUndoSend, TheBarCountsDownAndUndoTakesTheMessageBackBeforeTheServerSeesIt) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  testing::ManualTime time;
  DelayedOutbox o(kUserClock);
  UndoSendBar bar(QRectF(0, 0, 480, UndoSendBar::kHeight), o.port, AppOutbox::kUndoOffersChanged);
  EXPECT_TRUE(bar.isHidden());
  const QString to = accountstest::recipient(QStringLiteral("undo-within-delay"));
  const QString text = QStringLiteral("Written, sent, and taken back.");
  const AppOutbox::Queued q = o.send(to, text);
  ASSERT_TRUE(q.error.ok()) << q.error.description.toStdString();
  EXPECT_GT(q.rowid, 0) << "the send answers the row";
  EXPECT_EQ(q.state, kDelayed);
  ASSERT_TRUE(q.model);
  EXPECT_NEAR(q.sendAfter - o.outbox->now(), 10.0, 0.5);

  ASSERT_TRUE(pump([&] { return !bar.isHidden(); })) << "the bar never showed";
  EXPECT_EQ(bar.strip().caption(), QStringLiteral("Sending in 10 s \u2014 Undo"));
  EXPECT_EQ(bar.button()->title(), QStringLiteral("Undo"));
  ASSERT_TRUE(o.port->menuOffer(o.filed)) << "Edit ▸ Undo Send follows the bar";
  EXPECT_FALSE(o.port->menuOffer(o.filed + 1)) << "a change to messages made after the send is undone first";

  time.advance(std::chrono::milliseconds(4200));
  ASSERT_TRUE(pump([&] { return bar.strip().secondsLeft() == 6; })) << bar.strip().caption().toStdString();
  EXPECT_EQ(o.state(q.rowid), kDelayed);

  bar.button()->performClick();
  ASSERT_TRUE(pump([&] { return !o.reopened.isEmpty(); })) << "the composer was never asked to come back";
  EXPECT_EQ(o.reopened.first()->rowid(), q.rowid);
  EXPECT_EQ(o.state(q.rowid), kEditing) << "a draft again";
  EXPECT_TRUE(pump([&] { return bar.isHidden(); }));
  EXPECT_FALSE(o.port->menuOffer(o.filed));
  std::optional<DraftSnapshot> draft;
  bool loaded = false;
  o.outbox->loadDraft(q.rowid, [&](std::optional<DraftSnapshot> d, Error e) {
    EXPECT_TRUE(e.ok()) << e.description.toStdString();
    draft = std::move(d);
    loaded = true;
  });
  ASSERT_TRUE(pump([&] { return loaded; }));
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->text, text) << "the composer comes back with what the message held";
  EXPECT_EQ(draft->subject, QStringLiteral("Taken back"));

  // Long past the due time, with the scheduler asked to look again: still a draft, never sent.
  time.advance(std::chrono::seconds(30));
  o.outbox->scheduler()->wake();
  o.settle();
  EXPECT_EQ(o.state(q.rowid), kEditing);
  EXPECT_EQ(received(to), 0);
  EXPECT_TRUE(time.faults().isEmpty()) << time.faults().join(u'\n').toStdString();
}

// A message sent at once (a script's) skips the delay: it is queued for its server, offered for no
// Undo, and reaches the server while the clock stands still.
TEST(AppUndoSend, AMessageSentAtOnceWaitsOutNoDelayAndOffersNoUndo) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  testing::ManualTime time;
  DelayedOutbox o(kUserAtOnce);
  const QString to = accountstest::recipient(QStringLiteral("sent-at-once"));
  OutgoingMessage m = outboxtest::testMessage(1, o.account->mail(), to, QStringLiteral("No delay for this one."));
  std::optional<Error> queued;
  o.outbox->sendNow(m, [&](Error e) { queued = e; });
  ASSERT_TRUE(pump([&] { return queued.has_value(); }));
  ASSERT_TRUE(queued->ok()) << queued->description.toStdString();
  EXPECT_TRUE(o.outbox->undoOffers().isEmpty());
  ASSERT_TRUE(pump([&] { return received(to) == 1; })) << "the server never got it";
  EXPECT_TRUE(time.faults().isEmpty()) << time.faults().join(u'\n').toStdString();
}

// A quick reply's Undo bar is its message window's: the main window's bar and another window's
// leave it alone; Undo gives the typed text back to its editor and the server never sees it.
TEST(AppUndoSend, AQuickRepliesUndoGivesItsTextBackToItsEditorAndNothingIsSent) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  testing::ManualTime time;
  DelayedOutbox o(kUserClock);
  const QString from = accountstest::recipient(QStringLiteral("quick-undo-friend"));
  LightModelPtr answered = LightModel::initVoidExtended();
  answered->setAcc(o.account);
  answered->setRowid(51);
  const DetailPtr d = answered->extReal();
  d->addr.set(AddressModel::initWithMailName(from, QString()));
  d->to.set(QList<AddressPtr>{AddressModel::initWithMailName(o.account->mail(), QString())});
  d->_subject.set(QStringLiteral("Lunch"));
  d->messageId.set(QStringLiteral("lunch-undo@example.org"));

  QList<AppOutbox::UndoOffer> restored;
  auto portFor = [&](bool ours) {
    AppUndoSend::Hooks h;
    h.outbox = [out = o.outbox] { return out; };
    h.quickReplies = [answered, ours](const AppOutbox::UndoOffer& offer) { return ours && offer.answered == answered; };
    h.restoreReply = [&restored](const AppOutbox::UndoOffer& offer) { restored << offer; };
    return std::make_shared<AppUndoSend>(std::move(h));
  };
  const auto window = portFor(true), other = portFor(false);
  UndoSendBar bar(QRectF(0, 0, 480, UndoSendBar::kHeight), window, AppOutbox::kUndoOffersChanged);

  const QString text = QStringLiteral("See you at one.");
  std::optional<Error> queued;
  o.outbox->makeQuickReplySending()->send({answered, 2, text, text}, [&](Error e) { queued = e; });
  ASSERT_TRUE(pump([&] { return queued.has_value(); }));
  ASSERT_TRUE(queued->ok()) << queued->description.toStdString();
  ASSERT_TRUE(pump([&] { return !bar.isHidden(); })) << "the window's bar never showed";
  EXPECT_EQ(bar.strip().caption(), QStringLiteral("Sending in 10 s \u2014 Undo"));
  EXPECT_TRUE(o.port->offers().isEmpty()) << "the main window's bar shows a composer's messages only";
  EXPECT_TRUE(other->offers().isEmpty()) << "another window's bar shows its own quick replies only";
  const qint64 rowid = bar.strip().rowid();
  EXPECT_EQ(o.state(rowid), kDelayed);

  bar.button()->performClick();
  ASSERT_TRUE(pump([&] { return !restored.isEmpty(); })) << "the editor never got its text back";
  EXPECT_EQ(restored.first().replyText, text);
  EXPECT_EQ(restored.first().replyType, 2) << "a reply to all stays one";
  EXPECT_EQ(restored.first().answered, answered);
  EXPECT_TRUE(o.reopened.isEmpty()) << "no composer opens for a quick reply";
  ASSERT_TRUE(pump([&] { return !o.outbox->store()->row(rowid); })) << "the row taken back stays in the store";
  EXPECT_TRUE(pump([&] { return bar.isHidden(); }));

  time.advance(std::chrono::seconds(30));
  o.outbox->scheduler()->wake();
  o.settle();
  EXPECT_EQ(received(from), 0);
  EXPECT_TRUE(time.faults().isEmpty()) << time.faults().join(u'\n').toStdString();
}

TEST(AppUndoSend, PastTheDueTimeUndoIsRefusedAndTheBarsCancelStopsTheMessage) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  testing::ManualTime time;
  // Test builds pause before the commit gate, so that the Cancel lands while the data goes out.
  DelayedOutbox o(kUserClock, 1500);
  UndoSendBar bar(QRectF(0, 0, 480, UndoSendBar::kHeight), o.port, AppOutbox::kUndoOffersChanged);
  const QString to = accountstest::recipient(QStringLiteral("undo-too-late"));
  const AppOutbox::Queued q = o.send(to, QStringLiteral("Too late to take back."));
  ASSERT_TRUE(q.error.ok());
  ASSERT_TRUE(pump([&] { return !bar.isHidden(); }));
  time.advance(std::chrono::seconds(11));
  ASSERT_TRUE(pump([&] { return o.state(q.rowid) == kSending; })) << "the message never left its delay";
  ASSERT_TRUE(pump([&] { return bar.strip().mode() == UndoSendStrip::Mode::AlreadySending; }));
  EXPECT_EQ(bar.strip().caption(), QStringLiteral("Already sending \u2014 Cancel"));
  EXPECT_FALSE(o.port->menuOffer(o.filed)) << "Edit ▸ Undo is the history's again";

  std::optional<QString> why;
  o.port->undo(q.rowid, [&](const QString& w) { why = w; });
  ASSERT_TRUE(pump([&] { return why.has_value(); }));
  EXPECT_EQ(*why, AppOutbox::alreadySendingText());
  EXPECT_TRUE(o.reopened.isEmpty());

  bar.button()->performClick();
  ASSERT_TRUE(pump([&] { return o.state(q.rowid) == kCancelled && !o.outbox->isSending(); })) << "Cancel did not stop it";
  EXPECT_TRUE(pump([&] { return bar.isHidden(); }));
  EXPECT_EQ(received(to), 0) << "cancelled before its terminator: nothing delivered";
}

// A message the server refuses keeps the server's words in its row; Retry queues it again, and it
// is tried exactly once more.
TEST(AppUndoSend, ARefusedMessageKeepsTheServersWordsAndRetrySendsItOnceMore) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  QTemporaryDir dir;
  AccountModelPtr account = outboxtest::smtpAccount(kUserRefused);
  account->setRowid(1);
  AppOutbox::Hooks hooks;
  hooks.account = [account](qint64 id) { return id == 1 ? account : nullptr; };
  hooks.copies = std::make_shared<NoOutboxCopies>();
  auto outbox = AppOutbox::create(std::move(hooks));
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
  const QString to = QStringLiteral("reject-rcpt-undo@example.com");
  std::optional<AppOutbox::Queued> queued;
  outbox->send(outboxtest::testMessage(1, account->mail(), to),
               std::function<void(const AppOutbox::Queued&)>([&](const AppOutbox::Queued& q) { queued = q; }));
  ASSERT_TRUE(pump([&] { return queued.has_value(); }));
  ASSERT_TRUE(queued->error.ok());
  EXPECT_GE(queued->state, kQueued) << "no delay: straight to the queue (or already on its way), and no Undo offered";
  EXPECT_TRUE(outbox->undoOffers().isEmpty());
  const qint64 id = queued->rowid;
  auto failedAfter = [&](qint64 attempts) {
    return pump([&] {
      const auto r = outbox->store()->row(id);
      return r && r->state == kFailed && r->attempts == attempts && outbox->scheduler()->running() == 0;
    }, 60);
  };
  ASSERT_TRUE(failedAfter(1));
  const auto r = outbox->store()->row(id);
  EXPECT_EQ(r->failure, kFailurePermanent);
  EXPECT_TRUE(r->error.contains(QStringLiteral("Recipient rejected"))) << r->error.toStdString();
  const LightModelPtr lm = outbox->store()->model(id);
  ASSERT_TRUE(lm && lm->isFailed());

  std::optional<QString> why;
  outbox->retry({lm}, [&](const QString& w) { why = w; });
  ASSERT_TRUE(pump([&] { return why.has_value(); }));
  EXPECT_EQ(*why, QString());
  ASSERT_TRUE(failedAfter(2)) << "Retry sent it once more";
  EXPECT_TRUE(outbox->store()->row(id)->error.contains(QStringLiteral("Recipient rejected")));
  // A second Retry of a message already queued again is refused, not sent twice.
  why.reset();
  outbox->retry({lm, lm}, [&](const QString& w) { why = w; });
  ASSERT_TRUE(pump([&] { return why.has_value(); }));
  EXPECT_FALSE(why->isEmpty()) << "the second of two retries of one message finds it queued";
  ASSERT_TRUE(failedAfter(3));
  EXPECT_EQ(received(to), 0);
  outbox->close();
}

// The launched program: a message sent with a delay of 10 s shows the bar over the list; its Undo
// brings the composer back with the message; Edit ▸ Undo reads "Undo Send" and does the same.
TEST(AppUndoSend, TheMainWindowsBarAndEditUndoSendBringTheComposerBack) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->mainViewx() && logic->outbox() && logic->prefs());
  const AccountModelPtr account = outboxtest::smtpAccount(kUserProgram);
  ASSERT_TRUE(logic->accounts()->AddModel(account) && account->CreateAccount() && account->OpenStore().ok());
  logic->prefs()->SaveSendDelay(10);
  const QList<UndoSendBar*> bars = logic->mainViewx()->mv()->findChildren<UndoSendBar*>();
  ASSERT_EQ(bars.size(), 1) << "the list pane has one Undo bar";
  UndoSendBar* bar = bars.first();
  AppMenus* menus = delegate.menus();
  ASSERT_TRUE(menus);
  KMenuItem* undo = menus->model().item(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  // Edit ▸ Undo belongs to the focused text field first: the list has the keyboard here.
  auto validated = [&] {
    QWidget* window = logic->mainViewx()->window();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    pump([window] { return QApplication::activeWindow() == window; }, 5);
    logic->mainViewx()->mv()->table()->setFocus(Qt::OtherFocusReason);
    menus->controller().invalidateContext();
    const bool on = menus->model().validator()(*undo);
    undo->setEnabled(on);
    return on;
  };

  auto composerWith = [](const QString& text) -> ComposerWindow* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<ComposerWindow*>(w); c && c->isVisible() && testing::composerBodyIs(c, text)) return c;
    return nullptr;
  };
  const QString to = accountstest::recipient(QStringLiteral("undo-program"));
  for (const bool fromMenu : {false, true}) {
    SCOPED_TRACE(fromMenu ? "Edit ▸ Undo Send" : "the bar's Undo");
    const QString text = QStringLiteral("Sent and taken back by %1.").arg(fromMenu ? QStringLiteral("the menu") : QStringLiteral("the bar"));
    OutgoingMessage m = outboxtest::testMessage(account->rowid(), account->mail(), to, text);
    m.subject = QStringLiteral("Undo in the program");
    std::optional<AppOutbox::Queued> queued;
    logic->outbox()->send(m, std::function<void(const AppOutbox::Queued&)>([&](const AppOutbox::Queued& q) { queued = q; }));
    ASSERT_TRUE(pump([&] { return queued.has_value(); }));
    ASSERT_TRUE(queued->error.ok()) << queued->error.description.toStdString();
    ASSERT_EQ(queued->state, kDelayed) << "the program's send delay holds it";
    ASSERT_TRUE(pump([&] { return !bar->isHidden() && bar->strip().rowid() == queued->rowid; }))
        << "the bar never showed: " << bar->strip().caption().toStdString();
    EXPECT_TRUE(bar->strip().caption().startsWith(QStringLiteral("Sending in "))) << bar->strip().caption().toStdString();
    EXPECT_TRUE(bar->strip().caption().endsWith(QStringLiteral(" s \u2014 Undo")));
    EXPECT_TRUE(validated());
    EXPECT_EQ(undo->title(), QStringLiteral("Undo Send"));
    if (fromMenu) undo->trigger();
    else bar->button()->performClick();
    ComposerWindow* composer = nullptr;
    ASSERT_TRUE(pump([&] { return (composer = composerWith(text)) != nullptr; })) << "the composer did not come back";
    EXPECT_EQ(composer->header()->subject()->text(), QStringLiteral("Undo in the program"));
    EXPECT_TRUE(pump([&] { return bar->isHidden(); }));
    validated();
    EXPECT_NE(undo->title(), QStringLiteral("Undo Send"));
    EXPECT_EQ(outboxtest::stateOf(*logic->outbox()->store(), queued->rowid), kEditing);
    // Brought back, it holds a message being written: the quit asks about it as about any
    // edited composer, and Cancel keeps both the composer and the program.
    const std::vector<QuitPorts::Composer> open = LogicAppController().ComposerControllers();
    ASSERT_EQ(open.size(), 1u);
    ASSERT_TRUE(open[0].edited) << "the quit would pass the restored composer by";
    QStringList asked;
    KAlert::setAutoAnswer([&](const KAlert& alert) -> std::optional<int> {
      asked << alert.messageText();
      return int(alert.buttonTitles().indexOf(QStringLiteral("Cancel")));
    });
    delegate.requestQuit();
    EXPECT_TRUE(pump([&] { return !asked.isEmpty(); }));  // answered as it is recorded
    KAlert::setAutoAnswer(nullptr);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Do you want to save your draft?")});
    EXPECT_FALSE(delegate.terminated());
    EXPECT_EQ(composerWith(text), composer);
    composer->controller()->discard();
    EXPECT_TRUE(pump([&] { return !composerWith(text); }));
  }
  EXPECT_EQ(received(to), 0);

  // A message the server refuses: its row's menu offers Retry and Edit beside Delete, and Edit
  // brings it back to a composer (where another identity can be picked when its own is gone).
  logic->prefs()->SaveSendDelay(0);
  const QString refusedText = QStringLiteral("Refused, then edited.");
  std::optional<AppOutbox::Queued> refused;
  logic->outbox()->send(outboxtest::testMessage(account->rowid(), account->mail(), QStringLiteral("reject-rcpt-edit@example.com"), refusedText),
                        std::function<void(const AppOutbox::Queued&)>([&](const AppOutbox::Queued& q) { refused = q; }));
  ASSERT_TRUE(pump([&] { return refused.has_value(); }));
  ASSERT_TRUE(refused->error.ok());
  ASSERT_TRUE(pump([&] {
    const auto r = logic->outbox()->store()->row(refused->rowid);
    return r && r->state == kFailed && r->failure == kFailurePermanent && logic->outbox()->transfers() == 0;
  }, 60)) << "the refusal was never recorded";
  ASSERT_TRUE(delegate.messageMenus());
  std::unique_ptr<KMenu> menu(delegate.messageMenus()->contextMenus().MessageMenu({logic->outbox()->store()->model(refused->rowid)}));
  QStringList titles;
  KMenuItem* edit = nullptr;
  for (KMenuItem* i : menu->items()) {
    titles << i->title();
    if (i->title() == QLatin1String("Edit")) edit = i;
  }
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Retry"), QStringLiteral("Edit"), QStringLiteral("Delete")}));
  ASSERT_TRUE(edit && edit->isEnabled());
  edit->fire();
  ComposerWindow* edited = nullptr;
  ASSERT_TRUE(pump([&] { return (edited = composerWith(refusedText)) != nullptr; })) << "Edit did not open the composer";
  EXPECT_EQ(outboxtest::stateOf(*logic->outbox()->store(), refused->rowid), kEditing);
  edited->controller()->discard();
  EXPECT_TRUE(pump([&] { return !composerWith(refusedText); }));
  delegate.applicationWillTerminate();
}

// The quit question through the program's own controller while the server holds a transfer past
// its gate: it names one message and offers to quit and send later; Wait keeps the program.
TEST(AppUndoSend, AQuitWhileTheServerHoldsATransferNamesOneMessage) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  AppDelegate delegate({});
  ASSERT_TRUE(delegate.perform(LaunchStep::InitializeLogic).ok());
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->outbox());
  const AccountModelPtr account = outboxtest::smtpAccount(kUserRefused);
  ASSERT_TRUE(logic->accounts()->AddModel(account));
  const QString to = accountstest::recipient(QStringLiteral("stall-data-quit"));
  std::optional<Error> handed;
  logic->outbox()->send(outboxtest::testMessage(account->rowid(), account->mail(), to), [&](Error e) { handed = e; });
  LogicAppController controller;
  // The outbox's answer to the hand-over and the transfer's start reach the main thread in
  // either order.
  ASSERT_TRUE(pump([&] { return handed.has_value() && controller.LocalActivelySending() == 1; }))
      << (handed ? "the transfer never started" : "the outbox never answered the hand-over");
  ASSERT_TRUE(handed->ok()) << handed->description.toStdString();
  struct Shown {
    QString message, informative;
    QStringList buttons;
  };
  QList<Shown> shown;
  KAlert::setAutoAnswer([&](const KAlert& alert) -> std::optional<int> {
    shown << Shown{alert.messageText(), alert.informativeText(), alert.buttonTitles()};
    return 0;  // Wait
  });
  delegate.requestQuit();
  KAlert::setAutoAnswer(nullptr);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].message, QStringLiteral("Sending Messages"));
  EXPECT_EQ(shown[0].informative, QStringLiteral("Skylark is sending 1 message"));
  EXPECT_EQ(shown[0].buttons, (QStringList{QStringLiteral("Wait"), QStringLiteral("Complete and Quit"), QStringLiteral("Quit and send later")}));
  EXPECT_FALSE(delegate.terminated()) << "Wait keeps the program";
  EXPECT_EQ(controller.LocalActivelySending(), 1);
  // The held transfer is left as a quit would leave it: its outcome unknown, never sent twice.
  bool finished = false;
  controller.finishSending(std::chrono::milliseconds(0), [&] { finished = true; });
  ASSERT_TRUE(pump([&] { return finished; }));
  EXPECT_EQ(controller.LocalActivelySending(), 0);
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
