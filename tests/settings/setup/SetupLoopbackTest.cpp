// A whole set-up against the loopback servers: the standard ports mapped onto theirs, real
// checks, the real starter. The account is registered, its INBOX is listed, and its password
// is then found in the secret store only: in no log line, file, notification or usage event.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include "SetupFakes.h"
#include "SetupLoopback.h"
#include "accounts/AccountConnections.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "backends/imap/ImapAccountObject.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/TlsVerifier.h"
#include "settings/setup/AddAccountController.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using setuptest::FakeForm;
using setuptest::FakeWindows;
using testing::TestServers;

std::mutex gLinesMutex;
QStringList gLines;

void keepLine(QtMsgType, const QMessageLogContext&, const QString& line) {
  std::lock_guard l(gLinesMutex);
  gLines << line;
}

TEST(SetupLoopback, AnAddedAccountListsItsInboxAndItsPasswordStaysInTheSecretStore) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& servers = TestServers::get();
  const QString user = TestServers::userAt(115);
  const QString password = TestServers::passwordFor(user);
  TlsVerifier::setAdditionalCaFile(servers.caFile);

  // Declared before the services so that a late post still finds them.
  QStringList posted;
  std::mutex postedMutex;
  accountstest::AccountEnv env;
  env.install([&](AccountServices& s) {
    s.connections = std::make_shared<AccountConnections>(nullptr, std::chrono::milliseconds(0));
    s.post = [&](const Notification& n) {
      std::lock_guard l(postedMutex);
      posted << n.name;
      for (auto it = n.userInfo.begin(); it != n.userInfo.end(); ++it) posted << it.key() + QLatin1Char('=') + it.value().toString();
    };
  });
  ImapAccountObject::Install(skylark::testing::installKeyForTesting(), {std::make_shared<ImapSyncNeighbours>(), std::make_shared<ImapOperationNeighbours>()});
  struct Uninstall {
    ~Uninstall() { ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting()); }
  } uninstall;
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
  const QtMessageHandler previous = qInstallMessageHandler(keepLine);
  struct Restore {
    QtMessageHandler h;
    ~Restore() { qInstallMessageHandler(h); }
  } restore{previous};

  auto windows = std::make_shared<FakeWindows>();
  FakeForm form;
  windows->sheet = &form;
  QStringList events;
  AddAccountController::Services s;
  s.windows = windows;
  s.registry = [registry] { return registry; };
  s.providerType = [](const ProviderModel&) { return kProviderGenericImap; };
  s.shortWait = s.longWait = std::chrono::milliseconds(0);
  s.usageEvent = [&](const QString& e) { events << e; };
  auto c = AddAccountController::create(std::move(s));
  c->ShowAddAccountFirstlaunch(true);
  setuptest::fillLoopbackAccount(*c, form, user, password, QStringLiteral("Loopback User"));
  c->Add();
  const auto pump = [](const std::function<bool()>& done) {
    return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(60));
  };
  ASSERT_TRUE(pump([&] { return windows->entries().contains(QStringLiteral("main")); })) << windows->entries().join(QLatin1Char('\n')).toStdString();
  const AccountModelPtr account = registry->GetModelForMail(user + QStringLiteral("@example.org"));
  ASSERT_TRUE(account);
  EXPECT_EQ(account->provider()->rPort(), servers.imaps);
  ASSERT_TRUE(pump([&] { return account->started() && account->GetStandardFolder(kFolderInbox); }));
  // The account's sync stops before the test's captures and services go, as on quit.
  if (const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(account)) imap->StopUpdate();
  account->StopConnections();
  EXPECT_TRUE((account->CloseDb()).ok());
  env.sharedData->flush();

  const QByteArray secret = password.toUtf8();
  {
    std::lock_guard l(gLinesMutex);
    for (const QString& line : gLines) EXPECT_FALSE(line.contains(password)) << line.toStdString();
  }
  {
    std::lock_guard l(postedMutex);
    for (const QString& p : posted) EXPECT_FALSE(p.contains(password)) << p.toStdString();
  }
  for (const QString& e : events) EXPECT_FALSE(e.contains(password));
  for (const QString& line : form.progressLines()) EXPECT_FALSE(line.contains(password));
  QDirIterator files(env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  int scanned = 0;
  while (files.hasNext()) {
    QFile f(files.next());
    // A journal or a save's temporary file can go between the listing and the read: what is gone
    // is not kept on disk.
    if (!f.open(QIODevice::ReadOnly) && !f.exists()) continue;
    ASSERT_TRUE(f.isOpen()) << f.fileName().toStdString();
    EXPECT_FALSE(f.readAll().contains(secret)) << f.fileName().toStdString();
    ++scanned;
  }
  EXPECT_GT(scanned, 3);
  // And the secret store has it.
  EXPECT_EQ(env.file->get(kSecretService, account->provider()->rSecretAccount()).secret.value_or(QString()), password);
}

}  // namespace
}  // namespace skylark
