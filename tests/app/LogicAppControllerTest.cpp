// The running program's routing of launches: the first launch's message file waits for the
// accounts and then asks for a reader, a later launch's link forwarded over the single-instance
// socket and a companion's command over its channel ask for composers. The message file opens a
// message window; no composer window exists yet, so each compose request ends in the window
// service's "cannot show" alert, which is what is seen.
#include "AppTestHome.h"
#include "app/life/AppDelegate.h"

#include "accounts/AccountTestSupport.h"
#include "app/window/AppLogic.h"
#include "app/window/AppWindowService.h"
#include "app/logic/DocumentTypes.h"
#include "platform/ui/KWindow.h"
#include "app/life/SingleInstance.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ExtensionChannel.h"
#include "core/Logic.h"
#include "platform/foundation/MainQueue.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

namespace skylark {
namespace {

using testing::Home;

// Closes every message box as it comes up and keeps its text.
struct ModalCloser {
  QStringList seen;
  QTimer timer;
  ModalCloser() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen << box->text();
        box->done(0);
      }
    });
    timer.start();
  }
  bool waitFor(qsizetype count) {
    return MainQueue::shared()->pumpUntil([&] { return seen.size() >= count; }, std::chrono::seconds(10));
  }
};

// Runs a blocking peer (a second launch, a companion) on its own thread while this one serves.
template <class F>
auto whileServing(F peer) {
  auto done = std::async(std::launch::async, peer);
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done.get();
}

TEST(LogicAppController, LaunchesAndCompanionsReachTheReaderAndComposerRequests) {
  Home home;
  const QString eml = home.dir.filePath(QStringLiteral("minutes.eml"));
  {
    QFile f(eml);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("From: Ann <ann@example.org>\r\nSubject: Minutes\r\nMessage-ID: <m1@example.org>\r\n\r\nthe notes\r\n");
  }
  ModalCloser modals;
  AppDelegate delegate({eml});
  ASSERT_TRUE(delegate.perform(LaunchStep::SingleInstance).ok());
  ASSERT_TRUE(delegate.perform(LaunchStep::InitializeLogic).ok());
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->entryPoints());
  ASSERT_TRUE(logic->accounts()->AddModel(accountstest::newAccount(QStringLiteral("me@example.org"))));

  // The companions' secret is the program's own, private to the user.
  const QString secretPath = logic->basexGroup() + QStringLiteral("/secret");
  EXPECT_EQ(QFileInfo(secretPath).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

  // The first launch's own file, handed on as launch() does; it waits for the accounts.
  delegate.handleLaunch({eml});
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(modals.seen.isEmpty());
  logic->entryPoints()->accountsLoaded();
  // The file opens a message window of its own; no alert.
  const auto windows = std::dynamic_pointer_cast<AppWindowService>(logic->ports().windows);
  ASSERT_TRUE(windows);
  const auto readers = [&] {
    int n = 0;
    for (const DocumentInfo& d : windows->documents()) n += d.typeId == kDocumentTypeReader;
    return n;
  };
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return readers() == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(modals.seen.isEmpty());

  // A later launch forwards a link.
  const SingleInstance::Outcome forwarded = whileServing([] {
    SingleInstance second(SingleInstance::defaultLockPath(), SingleInstance::defaultServerName());
    return second.start({QStringLiteral("mailto:bob@example.org?subject=Hi")});
  });
  EXPECT_EQ(forwarded, SingleInstance::Outcome::Forwarded);
  // The link opens a composer window, without an alert.
  const auto composers = [&] {
    int n = 0;
    for (const DocumentInfo& d : windows->documents()) n += d.typeId == kDocumentTypeComposer;
    return n;
  };
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return composers() == 1; }, std::chrono::seconds(10)));

  // A companion's compose over the channel the program started.
  QFile secretFile(secretPath);
  ASSERT_TRUE(secretFile.open(QIODevice::ReadOnly));
  const QString secret = QString::fromLatin1(secretFile.readAll()).trimmed();
  const Error sent = whileServing([secret] {
    return ExtensionChannel::send(ExtensionChannel::defaultServerName(), secret, QStringLiteral("skylark://compose?subject=Hi"));
  });
  EXPECT_TRUE(sent.ok()) << qPrintable(sent.description);
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return composers() == 2; }, std::chrono::seconds(10)));
  EXPECT_TRUE(modals.seen.isEmpty()) << qPrintable(modals.seen.join(u'|'));
  // Never edited, they close without a question and take their husks with them.
  for (const DocumentInfo& d : windows->documents())
    if (d.typeId == kDocumentTypeComposer) windows->closeDocument(d.id);
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return composers() == 0; }, std::chrono::seconds(10)));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace skylark
