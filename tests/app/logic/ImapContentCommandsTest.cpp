// The controller's body and attachment downloads against Dovecot, the program's way: an IMAP
// account object made by the registry's factory, its connections started, and the controller's
// own message and attachment commands queueing on the account's pool.
#include "app/logic/ImapContentCommands.h"

#include <QFileInfo>

#include "LogicImapAccount.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/MessageCommands.h"
#include "backends/imap/ImapAccountObject.h"
#include "backends/imap/ImapContentFixture.h"
#include "platform/foundation/MainQueue.h"
#include "store/MessageRows.h"

namespace skylark {
namespace {

constexpr int kUser = 56;

bool waitFor(const std::function<bool()>& done) {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(60));
}

// The controller's announcements, in order, by name.
class Announcements {
 public:
  Announcements() {
    token_ = NotificationCenter::defaultCenter().addObserver(QString(), nullptr, [this](const Notification& n) {
      std::lock_guard lock(mutex_);
      names_ << n.name;
    });
  }
  bool has(const QString& name) {
    std::lock_guard lock(mutex_);
    return names_.contains(name);
  }

 private:
  std::mutex mutex_;
  QStringList names_;
  NotificationCenter::Token token_;
};

TEST(ImapContentCommands, DownloadBodyAndAttachmentsGoThroughTheAccountsBackEnd) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = testing::freshMailbox(kUser);
  uint32_t uid = 0;
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), testing::richMessage("commanded", "commanded-1@example.org"),
                                   0, &uid).ok());

  logictest::Bench bench;
  logictest::LiveImapAccount live(bench, kUser);
  ASSERT_TRUE(live.started);
  const AccountModelPtr account = live.account;
  const LightModelPtr lm = live.inboxMessage(uid);
  ASSERT_TRUE(lm);

  Announcements heard;
  bench.logic->messageCommands().DownloadBodyMessage(lm);
  ASSERT_TRUE(waitFor([&] { return lm->excerptLoaded() && heard.has(QStringLiteral("messageTableLayout")); }));
  EXPECT_TRUE(waitFor([&] { return heard.has(QStringLiteral("reloadBodyMessage")); }));
  const QString pdf = MessageRows::attachmentFolderForRow(account->attachDir(), lm->rowid()) + QStringLiteral("/a.pdf");
  EXPECT_FALSE(QFileInfo::exists(pdf)) << "the body brings the inline parts only";

  bench.logic->attachmentCommands().DownloadAttachments(lm);
  EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(pdf); }));
  EXPECT_TRUE(waitFor([&] { return heard.has(QStringLiteral("reloadAttachMessage")); }));

  // A second request while one is queued is refused; once it has ended another may run.
  std::atomic<int> ends{0};
  ImapContentCommands& content = bench.logic->imapContent();
  // (the command's own download may still be ending)
  EXPECT_TRUE(waitFor([&] { return content.DownloadAttachments(lm, false, [&](const Error&) { ++ends; }); }));
  EXPECT_FALSE(content.DownloadAttachments(lm, false));
  ASSERT_TRUE(waitFor([&] { return ends.load() == 1; }));
  EXPECT_TRUE(content.DownloadAttachments(lm, true));

  // A message of no IMAP account queues nothing.
  EXPECT_FALSE(content.DownloadBody(LightModel::init()));

  if (const auto object = std::dynamic_pointer_cast<ImapAccountObject>(account)) object->StopUpdate();
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

}  // namespace
}  // namespace skylark
