// The IMAP account object installed as the class of IMAP accounts: an account made the ordinary
// way syncs through its own back end once its connections start, and IDLE brings new mail.
#include "support/InstallKeyForTesting.h"
#include "backends/imap/ImapAccountObject.h"

#include "accounts/AccountsController.h"
#include "accounts/SharedData.h"
#include "shared/extension_data/ExtensionRecords.h"
#include "platform/foundation/PropertyList.h"

#include "ImapLiveAccount.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

TEST(ImapAccountObject, AnInstalledImapAccountSyncsByItselfAndIdleBringsNewMail) {
  SKYLARK_REQUIRE_SERVERS();
  const QString kInbox = QStringLiteral("INBOX");
  auto admin = freshMailbox(66);
  appendNumbered(*admin, kInbox, 40, QStringLiteral("wired"));
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Projects")).ok());
  appendNumbered(*admin, QStringLiteral("Projects"), 3, QStringLiteral("project"));

  accountstest::AccountEnv env;
  auto clock = std::make_shared<FakeClock>();
  env.install([&](AccountServices& s) { s.clock = clock; });
  ImapAccountObject::Install(skylark::testing::installKeyForTesting(), {std::make_shared<RecordingNeighbours>(), std::make_shared<ImapOperationNeighbours>()});
  struct Uninstall {
    ~Uninstall() { ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting()); }
  } uninstall;

  const AccountModelPtr account = accountstest::serverAccount(66);
  const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(account);
  ASSERT_TRUE(imap) << "the registry's way of making accounts gives the installed class";
  EXPECT_EQ(account->className(), QStringLiteral("AccountModelImap"));
  account->updateSettings([](AccountSettings& s) { s.inboxRefreshTimex = 0; });
  ASSERT_TRUE(account->CreateAccount());
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  ASSERT_TRUE(registry->AddModel(account));
  ASSERT_TRUE(account->OpenStore().ok());
  account->LoadConnectionInternal();
  EXPECT_FALSE(account->settings().firstRound);

  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  const FolderPtr projects = account->isFolderPresentName(QStringLiteral("Projects"));
  ASSERT_TRUE(inbox && projects);
  const auto waitFor = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done() && std::chrono::steady_clock::now() < end) {
      clock->advance(std::chrono::milliseconds(500));
      QThread::msleep(20);
    }
    return done();
  };
  EXPECT_TRUE(waitFor([&] { return inbox->Countx() == 40 && projects->Countx() == 3; }));
  EXPECT_TRUE(waitFor([&] { return imap->backend()->sync().AllFetched(); }));
  // A checked inbox leaves the extensions its newest messages.
  env.sharedData->flush();
  const QVariantMap today = PropertyList::readFile(
      env.dir.filePath(QStringLiteral("SharedData/Today/%1/%2.plist").arg(account->mail(), inbox->cleanedName()))).toMap();
  EXPECT_EQ(today.value(ExtensionTodayFile::kData).toList().size(), 10);

  // From now on the polls do nothing: only IDLE may bring the later message.
  account->updateSettings([](AccountSettings& s) { s.foldersRefreshTimex = 0; });
  appendNumbered(*admin, kInbox, 1, QStringLiteral("news"));
  EXPECT_TRUE(waitFor([&] { return inbox->Countx() == 41; }));

  imap->StopUpdate();
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

}  // namespace
