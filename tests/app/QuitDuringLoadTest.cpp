// The session's end (SIGTERM) while an account's connections are loading: the quit stops the
// load and waits for it, serving the main thread meanwhile, before the stores and the shared
// instances go; the program ends with status 0 and no worker is left holding the account.
// A launched child holds the account's load where it reports its connections started.
#include "platform/ui/KWindow.h"
#include "AppTestChild.h"
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "app/life/AppDelegate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/SLQueue.h"
#include "app/window/AppLogic.h"
#include "model/FolderServices.h"
#include "platform/foundation/MainQueue.h"
#include "settings/setup/DemoAccount.h"
#include "support/InstallKeyForTesting.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

const char* const kChildVariable = "SKYLARK_TEST_QUIT_DURING_LOAD_CHILD";

// The program's redo sink, with the armed account's next connection start held: it waits until
// the quit has stopped that account's pool, then until the main thread serves a block, which
// notes whether the shared instances the load reaches were still the program's.
class HeldStart : public RedoSink {
 public:
  // Weak holds only: the test must not keep any part of the program past its teardown.
  explicit HeldStart(const std::shared_ptr<RedoSink>& inner) : inner_(inner) {}
  void arm(const AccountModelPtr& account, const std::shared_ptr<FolderServices>& folders) {
    folders_ = folders;
    armed_ = account.get();
  }
  void ConnectionsStarted(const std::shared_ptr<AccountModel>& account) override {
    if (account.get() == armed_.exchange(nullptr)) hold(*account);
    if (const auto inner = inner_.lock()) inner->ConnectionsStarted(account);
  }
  void RedoDraft(const std::shared_ptr<AccountModel>& a) override {
    if (const auto inner = inner_.lock()) inner->RedoDraft(a);
  }
  void RedoSend(const std::shared_ptr<AccountModel>& a) override {
    if (const auto inner = inner_.lock()) inner->RedoSend(a);
  }
  void RedoOperations(const std::shared_ptr<AccountModel>& a) override {
    if (const auto inner = inner_.lock()) inner->RedoOperations(a);
  }
  void NetworkReturned(const std::shared_ptr<AccountModel>& a) override {
    if (const auto inner = inner_.lock()) inner->NetworkReturned(a);
  }

  testing::Latch entered, left;
  std::atomic<bool> stopped{false}, served{false}, sharedStillSet{false};

 private:
  void hold(AccountModel& account) {
    entered.raise();
    stopped = testing::waitFor([&] { return account.connQueue() == nullptr; }, std::chrono::seconds(120));
    auto ran = std::make_shared<testing::Latch>();
    MainQueue::shared()->async([this, ran] {
      const auto folders = folders_.lock();
      sharedStillSet = folders && FolderServices::shared() == folders && Logic::sharedLogic() != nullptr;
      ran->raise();
    });
    served = ran->wait(std::chrono::seconds(60));
    left.raise();
  }
  std::weak_ptr<RedoSink> inner_;
  std::atomic<AccountModel*> armed_{nullptr};
  std::weak_ptr<FolderServices> folders_;
};

// The child: up with the loopback account started by the launch, then a new connection load of
// it (as switching it on or waking the computer starts one), HELD said once it is held, and the
// event loop run until the signal ends it.
TEST(QuitDuringLoadChild, HoldsALoadUntilTheSignal) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by QuitDuringLoad.*";
  auto delegate = std::make_unique<AppDelegate>(QStringList{});
  std::weak_ptr<AccountModel> weak;
  {
    const auto logic = testing::launchedChild(*delegate);
    weak = logic->accounts()->GetModelForMail(DemoAccount::kAddress);
  }
  delegate->listenForSessionEnd();
  if (!testing::pump([&] {
        const auto account = weak.lock();
        return account && account->started();
      }, 120))
    std::exit(50);
  // Kept to the process's end: a load the quit did not wait for may still be inside it then.
  auto* held = new std::shared_ptr<HeldStart>(std::make_shared<HeldStart>(AccountServices::shared()->redo));
  {
    AccountServices services = *AccountServices::shared();
    services.redo = *held;
    AccountServices::install(testing::installKeyForTesting(), std::move(services));
  }
  {
    const auto account = weak.lock();
    (*held)->arm(account, FolderServices::shared());
    AccountServices::shared()->connections->LoadConnection(account);
  }
  if (!testing::pump([&] { return (*held)->entered.raised(); }, 60)) std::exit(51);
  testing::sayToParent("HELD");
  const int code = QCoreApplication::exec();
  if (!delegate->terminated()) std::exit(52);
  delegate.reset();
  // What the quit must have done before the teardown: the held load was stopped, the main
  // thread served while it waited, and the load had ended, so its account went with the registry.
  const HeldStart& h = **held;
  testing::sayToParent(QByteArray("LOAD ") + (h.stopped ? "stopped" : "running") + (h.served ? " served" : " unserved") +
                       (h.sharedStillSet ? " shared" : " cleared") + (h.left.raised() ? " left" : " inside") +
                       (weak.expired() ? " gone" : " held"));
  std::fflush(nullptr);
  std::exit(code);
}

TEST(QuitDuringLoad, ASigtermWhileAnAccountLoadsWaitsForTheLoadAndEndsWithStatusZero) {
  SKYLARK_REQUIRE_SERVERS();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(testing::writeDemoServers(home.filePath(QStringLiteral("servers.env")), 184));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_HOME"), home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  env.insert(QString::fromLatin1(DemoAccount::kVariable), home.filePath(QStringLiteral("servers.env")));
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuitDuringLoadChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  QByteArray output;
  QElapsedTimer timer;
  timer.start();
  while (!output.contains("HELD\n") && child.state() == QProcess::Running && timer.elapsed() < 240000) {
    child.waitForReadyRead(100);
    output += child.readAllStandardOutput();
  }
  ASSERT_TRUE(output.contains("HELD\n")) << (output + child.readAllStandardError()).toStdString();
  ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
  const bool ended = child.waitForFinished(180000);
  if (!ended) child.kill();
  child.waitForFinished(10000);
  output += child.readAllStandardOutput() + child.readAllStandardError();
  ASSERT_TRUE(ended) << "the program did not end: " << output.toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("LOAD stopped served shared left gone\n")) << output.toStdString();
}

}  // namespace
}  // namespace skylark
