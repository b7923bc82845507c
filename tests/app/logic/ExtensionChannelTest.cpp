// The companions' channel: the private secret file, and URLs taken only with the right secret.
#include "app/logic/ExtensionChannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

TEST(ExtensionChannel, SecretFileIsPrivateAndKept) {
  QTemporaryDir dir;
  Error error;
  const QString first = ExtensionChannel::loadOrCreateSecret(dir.filePath(QStringLiteral("SharedData")), &error);
  ASSERT_EQ(first.size(), 64) << qPrintable(error.description);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("SharedData/secret"))).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ExtensionChannel::loadOrCreateSecret(dir.filePath(QStringLiteral("SharedData"))), first);
  // A secret others can read is no secret.
  ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("SharedData/secret"))).constData(), 0644);
  EXPECT_TRUE(ExtensionChannel::loadOrCreateSecret(dir.filePath(QStringLiteral("SharedData")), &error).isEmpty());
  EXPECT_FALSE(error.ok());
}

TEST(ExtensionChannel, OnlyTheRightSecretIsHeard) {
  QTemporaryDir dir;
  const QString secret = ExtensionChannel::loadOrCreateSecret(dir.path());
  const QString name = QStringLiteral("skylark-test-companions-%1").arg(QCoreApplication::applicationPid());
  ExtensionChannel channel(name, secret);
  QStringList heard;
  channel.setHandler([&](const QString& url) { heard.append(url); });
  ASSERT_TRUE(channel.listen().ok());

  // The companion side blocks, so it runs on a thread of its own while the main loop serves.
  const auto sendFromThread = [&](const QString& withSecret, const QString& url) {
    Error result(QStringLiteral("x"), 99);
    std::atomic<bool> done{false};
    QThread* t = QThread::create([&] {
      result = ExtensionChannel::send(name, withSecret, url);
      done = true;
    });
    t->start();
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(10));
    t->wait();
    delete t;
    return result;
  };
  EXPECT_TRUE(sendFromThread(secret, QStringLiteral("skylark://send?from=a")).ok());
  EXPECT_FALSE(sendFromThread(QString(64, u'0'), QStringLiteral("skylark://delete?mail=a")).ok());
  EXPECT_FALSE(sendFromThread(QString(), QStringLiteral("skylark://delete?mail=a")).ok());
  EXPECT_EQ(heard, QStringList{QStringLiteral("skylark://send?from=a")});
}

TEST(ExtensionChannel, PeerUidOfAConnectedSocket) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_EQ(PeerUid(fds[0]), qint64(::getuid()));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(PeerUid(-1), -1);
}

}  // namespace
}  // namespace skylark
