// The desktop's D-Bus sides against fakes on a private bus: the file manager's ShowItems for a
// reveal, the GNOME previewer for a preview, and CloseNotification for a shown notification.
#include "app/window/AppDesktop.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"

namespace skylark {
namespace {

// What a fake heard, from the services' thread.
class Heard {
 public:
  // Calls arrive on the services' thread while the test reads on its own, so both methods take the
  // mutex.
  void add(const QString& line) {
    QMutexLocker l(&mutex_);
    lines_ << line;
  }
  // Returns a copy taken under the lock, so the caller can walk it while further calls are added.
  QStringList lines() const {
    QMutexLocker l(&mutex_);
    return lines_;
  }

 private:
  mutable QMutex mutex_;
  QStringList lines_;
};

// QtDBus takes the exported interface name from the class info and the call's signature from the
// slot's parameters, so changing either one stops callers from reaching the slot.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  Heard heard;
 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    // One line per call, not per file: the URIs joined by spaces, then the startup id in brackets,
    // so an empty id reads " []".
    heard.add(uris.join(QLatin1Char(' ')) + QStringLiteral(" [") + startupId + QLatin1Char(']'));
  }
};

class FakePreviewer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.NautilusPreviewer")
 public:
  Heard heard;
 public Q_SLOTS:
  void ShowFile(const QString& uri, int windowHandle, bool closeIfShown) {
    // The bool is written as a digit: handle 0 with closeIfShown false gives "<uri> 0 0".
    heard.add(QStringLiteral("%1 %2 %3").arg(uri).arg(windowHandle).arg(closeIfShown));
  }
};

class AppDesktopBus : public ::testing::Test {
 public:
  // Belongs to the fixture, so it outlives the AppDesktop that each test body makes as a local.
  testing::PrivateBus bus;
  QTemporaryDir dir;
  QString a, b;

  void SetUp() override {
    QString why;
    if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
    // Only paths are made, no files. The space in this name is what lets a test see the
    // percent-encoding.
    a = dir.filePath(QStringLiteral("a b.pdf"));
    b = dir.filePath(QStringLiteral("c.txt"));
  }
  // What a file manager expects: the path percent-encoded.
  static QString uri(const QString& path) {
    // FullyEncoded matters: the default form of toString would leave the space in "a b.pdf" as it
    // is, where "a%20b.pdf" is expected.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  }
};

TEST_F(AppDesktopBus, RevealAsksTheFileManagerForEveryFile) {
  auto* files = bus.add(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                        new FakeFileManager);
  ASSERT_TRUE(files);
  AppDesktop desktop(bus.address());
  EXPECT_TRUE(desktop.reveal({a, b}));
  // A single line holding both URIs proves one call for the two files; a call for each would give
  // two lines.
  EXPECT_EQ(files->heard.lines(), QStringList({uri(a) + QLatin1Char(' ') + uri(b) + QStringLiteral(" []")}));
  EXPECT_TRUE(files->heard.lines().first().contains(QStringLiteral("a%20b.pdf")));
  // An empty list is refused without a call, so the count below stays at 1.
  EXPECT_FALSE(desktop.reveal({}));
  EXPECT_EQ(files->heard.lines().size(), 1);
}

TEST_F(AppDesktopBus, PreviewGoesToThePreviewerWhenItIsThere) {
  auto* previewer = bus.add(QStringLiteral("org.gnome.NautilusPreviewer"), QStringLiteral("/org/gnome/NautilusPreviewer"),
                            new FakePreviewer);
  ASSERT_TRUE(previewer);
  AppDesktop desktop(bus.address());
  // The previewer shows one file: the first; it is asked without waiting for its answer.
  EXPECT_TRUE(desktop.preview({a, b}));
  // preview() may return before the fake has heard the call, so the line is waited for.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return !previewer->heard.lines().isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(previewer->heard.lines(), QStringList({uri(a) + QStringLiteral(" 0 0")}));
  EXPECT_FALSE(desktop.preview({}));
  EXPECT_FALSE(desktop.previewPanel()) << "no panel beside the previewer";
}

TEST_F(AppDesktopBus, WithoutThePreviewerOurPanelShowsTheFileAndNothingIsLaunched) {
  AppDesktop desktop(bus.address());
  // No fake previewer is added to this bus, so success here has to come from the panel.
  EXPECT_TRUE(desktop.preview({a}));
  ASSERT_TRUE(desktop.previewPanel());
  EXPECT_TRUE(desktop.previewPanel()->isVisible());
  EXPECT_EQ(desktop.previewPanel()->path(), a);
  desktop.previewPanel()->close();
}

TEST_F(AppDesktopBus, CloseNotificationTakesBackTheDeliveredId) {
  auto* server = bus.add(testing::FakeNotificationServer::kInterface, testing::FakeNotificationServer::kPath,
                         new testing::FakeNotificationServer);
  ASSERT_TRUE(server);
  AppDesktop desktop(bus.address());
  // Sent ahead of the valid id so that a call made for it would show in the list compared at the
  // end.
  desktop.closeNotification(QStringLiteral("not a number"));
  desktop.closeNotification(QStringLiteral("107"));
  // The list is copied while the lock is held, since the fake may be adding to it.
  const auto closed = [&] {
    std::lock_guard l(server->mutex);
    return server->closed;
  };
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !closed().isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(closed(), QList<uint>({107u}));
}

}  // namespace
}  // namespace skylark

#include "AppDesktopTest.moc"
