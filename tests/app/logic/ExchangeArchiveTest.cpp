// Archive on an Exchange account that has no Archive folder yet, over the loopback stand-in
// (tests/servers/ews_server.py): the press returns at once and the main thread never waits for the
// server; the folder is made on the server from a worker, then the message leaves the Inbox for
// it. A folder the server refuses leaves the message where it was and says why in the error alert.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

#include <optional>

#include "LogicTestSupport.h"
#include "accounts/AccountsController.h"
#include "app/logic/MessageOpsCommands.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "core/LogController.h"
#include "model/FolderModel.h"
#include "ops/Operations.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ThreadFaults.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/ExchangeAccountOpen.h"
#include "support/ExchangeStandIn.h"
#include "support/InstallKeyForTesting.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

// Drives MessageOpsCommands against a loopback Exchange server and watches folder state, request
// counts, alerts and thread faults. The fixture opens an account, syncs its Inbox and gives
// Operations a local database plus this list port, which reports the Inbox as the selected folder
// and ignores list updates. Each test presses archive through the main queue, then pumps that
// queue until the result can be seen in the models or in the recorded dialogs. The fixture must be
// set up in order, because the commands reach the history, accounts and Inbox through callbacks
// into it.
class ShownInbox final : public OpsListPort {
 public:
  FolderPtr shown;
  FolderPtr GetRealSelectedFolderForAccount(const std::shared_ptr<AccountModel>&) override { return shown; }
  void RemoveLayoutMessages(const QList<LightModelPtr>&) override {}
  void ReloadMessages(const QList<LightModelPtr>&) override {}
};

class ExchangeArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    // The handler may be called off the main thread, so the list is guarded by a mutex. It
    // captures the fixture, which is why TearDown puts the previous handler back before the
    // fixture is destroyed.
    previousFaults = ThreadFaults::setHandler([this](const QString& line) {
      QMutexLocker l(&faultsMutex);
      faults << line;
    });
    bench.start();
    ASSERT_TRUE(standIn.start(key));
    details.emplace(key);
    ASSERT_TRUE(skylark::testing::openExchangeAccount(standIn, account));
    ASSERT_TRUE(bench.logic->accounts()->AddModel(account));
    inbox = account->GetStandardFolder(kFolderInbox);
    ASSERT_TRUE(inbox);
    // Without this precondition the press would find a folder ready and the creation path would go
    // untested.
    ASSERT_FALSE(account->GetStandardFolder(kFolderArchive)) << "the stand-in's mailbox starts without an Archive";
    // The sync fills the Inbox model that lunch() and the second-message loop search.
    ASSERT_FALSE(account->SyncFolder(inbox).error);
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    list->shown = inbox;
    history = Operations::create(db, UndoStack::create(), list);
    history->Initialize();
    OpModel::setOperationsPort(key, history);
    LogController::sharedcontroller().setAlertPresenter(bench.dialogs);

    MessageOpsCommands::Ports p;
    p.history = [this] { return history; };
    p.registry = [this] { return bench.logic->accounts(); };
    p.selectedFolder = [this] { return inbox; };
    // The selection is empty because the tests hand the message to ArchiveMessages directly.
    p.selection = [](bool) { return QList<LightModelPtr>{}; };
    commands = std::make_unique<MessageOpsCommands>(std::move(p));
  }
  // GoogleTest runs this even when SetUp stopped at a fatal assertion, so history and account may
  // still be null here. Pending store writes are flushed and the account database is closed before
  // the server stops.
  void TearDown() override {
    commands.reset();
    LogController::sharedcontroller().setAlertPresenter(nullptr);
    if (history) history->store().flush();
    if (account) {
      EXPECT_TRUE(account->CloseDb().ok());
    }
    account.reset();
    details.reset();
    standIn.stop();
    ThreadFaults::setHandler(previousFaults);
  }
  template <class C>
  bool pump(C&& condition) {
    return skylark::testing::pumpUntil(condition);
  }
  // Gives null when the Inbox holds no such subject, so callers assert the result before using it.
  LightModelPtr lunch() const {
    for (const LightModelPtr& r : inbox->Messages())
      if (r->subjectString() == QStringLiteral("Lunch on Friday (Exchange)")) return r;
    return nullptr;
  }
  // "e" as the window's key runs it: inside a block of the main queue, whose thread must not wait.
  void pressArchive(const LightModelPtr& m) {
    bool returned = false;
    // The block captures locals by reference, which works because the pump below keeps this frame
    // alive until the flag is set. The flag tells only that the command returned, not that the
    // message has moved.
    MainQueue::shared()->async([&] {
      commands->ArchiveMessages({m}, true);
      returned = true;
    });
    ASSERT_TRUE(pump([&] { return returned; }));
  }
  QStringList faultLines() {
    QMutexLocker l(&faultsMutex);
    return faults;
  }
  // Counts the server's log lines for folder creation, so a repeated request shows up as 2 even if
  // the mailbox ends up looking right.
  int createFolderRequests() const { return int(standIn.server.log().filter(QStringLiteral("op=CreateFolder")).size()); }

  const InstallKey key = skylark::testing::installKeyForTesting();
  logictest::Bench bench;
  QTemporaryDir dir;
  skylark::testing::ExchangeStandIn standIn;
  std::optional<skylark::testing::ProgramDetails> details;
  std::shared_ptr<ExchangeAccount> account;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<ShownInbox> list = std::make_shared<ShownInbox>();
  std::shared_ptr<Operations> history;
  std::unique_ptr<MessageOpsCommands> commands;
  FolderPtr inbox;
  ThreadFaults::Handler previousFaults;
  QMutex faultsMutex;
  QStringList faults;
};

TEST_F(ExchangeArchiveTest, TheArchiveFolderIsMadeWithoutTheMainThreadWaitingThenTheMessageGoesThere) {
  const LightModelPtr m = lunch();
  ASSERT_TRUE(m);
  pressArchive(m);
  ASSERT_TRUE(pump([&] {
    const FolderPtr archive = account->GetStandardFolder(kFolderArchive);
    // The null check comes first because the folder is missing until the server has made it. Both
    // memberships are tested, so a message copied to the Archive but still in the Inbox does not
    // pass.
    return archive && m->ExistForFolder(archive) && !m->ExistForFolder(inbox);
  })) << "the message did not reach the new Archive";
  EXPECT_TRUE(faultLines().isEmpty()) << faultLines().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(createFolderRequests(), 1);
  EXPECT_TRUE(bench.dialogs->errors.isEmpty());

  // A second message finds the folder there: nothing more is made.
  LightModelPtr other;
  // Takes the last Inbox message that is not the first one; the assertion below stops the test if
  // there is none.
  for (const LightModelPtr& r : inbox->Messages())
    if (r != m) other = r;
  ASSERT_TRUE(other);
  pressArchive(other);
  EXPECT_TRUE(pump([&] { return other->ExistForFolder(account->GetStandardFolder(kFolderArchive)); }));
  EXPECT_EQ(createFolderRequests(), 1);
  EXPECT_TRUE(faultLines().isEmpty()) << faultLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ExchangeArchiveTest, AFolderTheServerRefusesLeavesTheMessageInTheInboxAndSaysWhy) {
  // The refusal has to be in place before the press, or the folder could be created first.
  ASSERT_FALSE(standIn.server.control(QStringLiteral("fail"), {{"op", "CreateFolder"}, {"code", "ErrorAccessDenied"}}).isEmpty());
  const LightModelPtr m = lunch();
  ASSERT_TRUE(m);
  pressArchive(m);
  ASSERT_TRUE(pump([&] { return !bench.dialogs->errors.isEmpty(); })) << "no error alert";
  const AlertRequest& shown = bench.dialogs->errors.first();
  // The alert's texts are joined so that the check holds whichever of them names the folder.
  const QString said = shown.messageText + QLatin1Char(' ') + shown.informativeText + QLatin1Char(' ') +
                       shown.error.description + QLatin1Char(' ') + shown.error.userInfo.value(kErrorRecoverySuggestionKey).toString();
  EXPECT_TRUE(said.contains(QStringLiteral("Archive"))) << said.toStdString();
  EXPECT_TRUE(m->ExistForFolder(inbox));
  EXPECT_FALSE(account->GetStandardFolder(kFolderArchive));
  // One request proves that the refusal came from the server: a failure before asking would leave
  // 0, and a second attempt made by now would give 2.
  EXPECT_EQ(createFolderRequests(), 1);
  EXPECT_TRUE(faultLines().isEmpty()) << faultLines().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace skylark
