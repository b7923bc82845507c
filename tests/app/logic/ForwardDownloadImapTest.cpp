// The download before a forward against Dovecot through the fault proxy, the program's way: the
// controller's forward sheet request, its download on the account's pool, the proxy dropping the
// link on every UID FETCH. A file that never came is named; the sheet's Cancel ends the download
// at once, and the account downloads the file afterwards as if nothing had happened.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <future>

#include "LogicImapAccount.h"
#include "accounts/ConnectionErrors.h"
#include "app/logic/ForwardDownload.h"
#include "app/logic/ImapContentCommands.h"
#include "app/logic/MessageCommands.h"
#include "backends/imap/ImapBackendFixture.h"
#include "backends/imap/ImapContentFixture.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "store/MessageRows.h"

namespace skylark {
namespace {

// Each test a user of its own: they may run side by side.
constexpr int kNamedUser = 221, kCancelUser = 222;  // mailboxes no other test uses

// A forward of the user's one message through the proxy, its attachment list stored.
struct ProxiedForward {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  logictest::Bench bench;
  testing::FaultProxy proxy;
  QString rulesPath;
  std::unique_ptr<logictest::LiveImapAccount> live;
  LightModelPtr message;
  QString pdf;  // where the download puts contract.pdf
  int opened = 0;

  void SetUp(int user) {
    auto admin = testing::freshMailbox(user);
    uint32_t uid = 0;
    ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"),
                                     testing::richMessage("forwarded", "forwarded-1@example.org", "img1@x", "contract.pdf"),
                                     0, &uid)
                    .ok());
    rulesPath = proxy.logDir.filePath(QStringLiteral("rules"));
    ASSERT_TRUE(proxy.start({}, {QStringLiteral("--rules-file"), rulesPath}));
    // The account's own timers (its checks) pass on this clock only when the test moves it.
    bench.env.install([this](AccountServices& s) { s.clock = clock; });
    live = std::make_unique<logictest::LiveImapAccount>(bench, user, proxy.port);
    ASSERT_TRUE(live->started);
    ASSERT_TRUE(waitFor([&] { return bool(message = live->inboxMessage(uid)); }, true)) << "the message never came";
    // The body brings the list of parts; the files themselves stay on the server.
    bench.logic->messageCommands().DownloadBodyMessage(message);
    ASSERT_TRUE(waitFor([&] { return !filesOf(false).isEmpty(); }));
    // The invitation comes as a file of its own.
    ASSERT_EQ(filesOf(true), (QStringList{QStringLiteral("contract.pdf"), QStringLiteral("calendar.vcs")}));
    pdf = MessageRows::attachmentFolderForRow(live->account->attachDir(), message->rowid()) + QStringLiteral("/contract.pdf");
    ASSERT_FALSE(QFileInfo::exists(pdf));
  }
  ~ProxiedForward() {
    if (live && live->account)
      if (const auto object = std::dynamic_pointer_cast<ImapAccountObject>(live->account)) object->StopUpdate();
  }

  // The server's answers to every UID FETCH never come: the link drops before the command.
  void dropFetches(bool drop) {
    QFile f(rulesPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (drop) f.write("UID FETCH:*:DROP_BEFORE\n");
  }
  // Read off the main thread, as the forward reads them.
  QStringList filesOf(bool missingOnly) {
    return std::async(std::launch::async, [&] { return ForwardDownload::filesOf(message, missingOnly); }).get();
  }
  // The forward's sheet as the controller asks for it, started as the sheet starts it.
  std::shared_ptr<ForwardDownload> forward() {
    const qsizetype before = bench.dialogs->panels.size();
    bench.logic->ShowForwardPanel(message, [this](const LightModelPtr&) { ++opened; });
    if (bench.dialogs->panels.size() != before + 1) return nullptr;
    const PanelRequest& panel = bench.dialogs->panels.last();
    if (panel.kind != PanelRequest::Kind::Forward || !panel.forward) return nullptr;
    panel.forward->start();
    return panel.forward;
  }
  // Waits on the main queue; `moving`: the account's clock goes on meanwhile (about 25 times as fast).
  bool waitFor(const std::function<bool()>& done, bool moving = false) {
    auto last = std::chrono::steady_clock::now();
    return MainQueue::shared()->pumpUntil(
        [&] {
          if (moving && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(20)) {
            clock->advance(std::chrono::milliseconds(500));
            last = std::chrono::steady_clock::now();
          }
          return done();
        },
        std::chrono::seconds(60));
  }
};

TEST(ForwardDownloadImap, AFileWhoseFetchTheServerNeverAnswersIsNamed) {
  SKYLARK_REQUIRE_SERVERS();
  ProxiedForward f;
  ASSERT_NO_FATAL_FAILURE(f.SetUp(kNamedUser));
  f.dropFetches(true);
  const std::shared_ptr<ForwardDownload> download = f.forward();
  ASSERT_TRUE(download);
  EXPECT_EQ(download->statusText(), QStringLiteral("Downloading Attachments"));
  // Every run of the download loses its link; the pool gives up after its re-runs.
  ASSERT_TRUE(f.waitFor([&] { return download->state() != ForwardDownload::State::Downloading; }, true));
  EXPECT_EQ(download->state(), ForwardDownload::State::Missing);
  EXPECT_EQ(download->missing(), (QStringList{QStringLiteral("contract.pdf"), QStringLiteral("calendar.vcs")}));
  EXPECT_EQ(download->statusText(), QStringLiteral("contract.pdf, calendar.vcs could not be downloaded."));
  EXPECT_FALSE(download->error().ok()) << "the download's own failure is kept";
  EXPECT_GE(f.proxy.commands("UID FETCH").size(), 2) << "the pool ran it again before it gave up";
  EXPECT_EQ(f.opened, 0);
  download->forwardWithout();
  EXPECT_EQ(f.opened, 1) << "the user may still forward without it";
}

TEST(ForwardDownloadImap, CancelEndsTheDownloadAtOnceAndTheFileComesLater) {
  SKYLARK_REQUIRE_SERVERS();
  ProxiedForward f;
  ASSERT_NO_FATAL_FAILURE(f.SetUp(kCancelUser));
  f.dropFetches(true);
  const qsizetype fetchesBefore = f.proxy.commands("UID FETCH").size();
  const std::shared_ptr<ForwardDownload> download = f.forward();
  ASSERT_TRUE(download);
  ImapContentCommands& content = f.bench.logic->imapContent();
  // The sheet hands its download to the account after a hop through a worker: another fetch
  // (the body's, late on a busy machine) may reach the proxy first, so the download is awaited
  // as the account's own before anything is judged.
  ASSERT_TRUE(f.waitFor([&] { return content.AttachmentsOnTheirWay(f.message); }));
  // The first run lost its link; the pool now pauses before it runs the download again.
  ASSERT_TRUE(f.waitFor([&] { return f.proxy.commands("UID FETCH").size() > fetchesBefore; }));
  EXPECT_FALSE(content.DownloadAttachments(f.message, false)) << "still on its way";

  EXPECT_TRUE(content.AttachmentsOnTheirWay(f.message));
  download->cancel();
  EXPECT_EQ(download->state(), ForwardDownload::State::Cancelled);
  // It ends in its pause, stopped, before the pool could run it again (which would end it with
  // the lost link's error).
  ASSERT_TRUE(f.waitFor([&] { return !content.AttachmentsOnTheirWay(f.message) && !download->error().ok(); }));
  EXPECT_EQ(download->error().domain, kConnectionErrorDomain) << download->error().description.toStdString();
  EXPECT_EQ(download->error().code, ConnectionErrorStopped);
  EXPECT_FALSE(QFileInfo::exists(f.pdf));

  // The account downloads the file when asked again.
  std::atomic<int> ends{0};
  std::atomic<bool> ok{false};
  f.dropFetches(false);
  ASSERT_TRUE(content.DownloadAttachments(f.message, false, [&](const Error& e) {
    ok = e.ok();
    ++ends;
  }));
  EXPECT_FALSE(content.CancelAttachments(LightModel::init())) << "nothing to cancel for a message of no account";
  ASSERT_TRUE(f.waitFor([&] { return ends.load() == 1; }));
  EXPECT_TRUE(ok.load());
  EXPECT_TRUE(QFileInfo::exists(f.pdf));
  EXPECT_EQ(f.opened, 0) << "the cancelled forward opened nothing";
  EXPECT_EQ(download->state(), ForwardDownload::State::Cancelled);
  EXPECT_FALSE(content.CancelAttachments(f.message)) << "none on its way any more";
}

}  // namespace
}  // namespace skylark
