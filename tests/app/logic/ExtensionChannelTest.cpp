// The companions' channel: the private secret file, and URLs taken only with the right secret.
#include "app/logic/ExtensionChannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// The companion side blocks, so it runs on a thread of its own while the main loop serves.
Error fromThread(const std::function<Error()>& call) {
  Error result(QStringLiteral("x"), 99);
  std::atomic<bool> done{false};
  QThread* t = QThread::create([&] {
    result = call();
    done = true;
  });
  t->start();
  MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
  t->wait();
  delete t;
  return result;
}

TEST(ExtensionChannel, OnlyTheRightSecretIsHeard) {
  QTemporaryDir dir;
  const QString secret = ExtensionChannel::loadOrCreateSecret(dir.path());
  const QString name = QStringLiteral("skylark-test-companions-%1").arg(QCoreApplication::applicationPid());
  ExtensionChannel channel(name, secret);
  QStringList heard;
  channel.setHandler([&](const QString& url, const ExtensionChannel::Reply& reply) {
    heard.append(url);
    reply(true, QString());
  });
  ASSERT_TRUE(channel.listen().ok());

  EXPECT_TRUE(fromThread([&] { return ExtensionChannel::send(name, secret, QStringLiteral("skylark://send?from=a")); }).ok());
  const Error wrong = fromThread([&] { return ExtensionChannel::send(name, QString(64, u'0'), QStringLiteral("skylark://delete?mail=a")); });
  EXPECT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.description.contains(QStringLiteral("secret"))) << qPrintable(wrong.description);
  EXPECT_FALSE(fromThread([&] { return ExtensionChannel::send(name, QString(), QStringLiteral("skylark://delete?mail=a")); }).ok());
  EXPECT_FALSE(fromThread([&] { return ExtensionChannel::sendVersion1(name, QString(64, u'1'), QStringLiteral("skylark://delete?mail=a")); }).ok());
  EXPECT_EQ(heard, QStringList{QStringLiteral("skylark://send?from=a")});
}

// The second version answers after the command was checked, with its id or its reason; a first
// version companion still hears "ok" at once, before the command has run.
TEST(ExtensionChannel, TheSecondVersionAnswersWithTheVerdict) {
  QTemporaryDir dir;
  const QString secret = ExtensionChannel::loadOrCreateSecret(dir.path());
  const QString name = QStringLiteral("skylark-test-verdicts-%1").arg(QCoreApplication::applicationPid());
  ExtensionChannel channel(name, secret);
  channel.setAnswerDeadline(300);
  QList<ExtensionChannel::Reply> held;
  channel.setHandler([&](const QString& url, const ExtensionChannel::Reply& reply) {
    if (url.endsWith(QLatin1String("?unknown"))) {
      reply(false, QStringLiteral("The message was not found\nin Skylark."));
    } else if (url.endsWith(QLatin1String("?known"))) {
      // Answered later, from another thread, as a command on the background queue does.
      std::thread([reply] { reply(true, QStringLiteral("<m1@example.org>")); }).detach();
    } else {
      held.append(reply);  // never answered
    }
  });
  ASSERT_TRUE(channel.listen().ok());

  QString id;
  EXPECT_TRUE(fromThread([&] { return ExtensionChannel::send(name, secret, QStringLiteral("skylark://archive?known"), 5000, &id); }).ok());
  EXPECT_EQ(id, QStringLiteral("<m1@example.org>"));
  const Error refused = fromThread([&] { return ExtensionChannel::send(name, secret, QStringLiteral("skylark://archive?unknown")); });
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.description, QStringLiteral("The message was not found in Skylark.")) << "one line";
  const Error late = fromThread([&] { return ExtensionChannel::send(name, secret, QStringLiteral("skylark://archive?silent")); });
  EXPECT_FALSE(late.ok());
  EXPECT_TRUE(late.description.contains(QStringLiteral("in time"))) << qPrintable(late.description);
  // The first version: "ok" though the command never answers.
  EXPECT_TRUE(fromThread([&] { return ExtensionChannel::sendVersion1(name, secret, QStringLiteral("skylark://archive?silent")); }).ok());
  EXPECT_EQ(held.size(), 2);
  for (const auto& reply : held) reply(true, QString());  // after the deadline: nothing breaks
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(20));
}

// Nothing answers for a program that is not running, and the companion is told so.
TEST(ExtensionChannel, NoProgramIsSaid) {
  const Error none = ExtensionChannel::send(QStringLiteral("skylark-test-nobody-%1").arg(QCoreApplication::applicationPid()),
                                            QString(64, u'0'), QStringLiteral("skylark://open"), 500);
  EXPECT_FALSE(none.ok());
  EXPECT_TRUE(none.description.startsWith(QStringLiteral("Skylark could not be reached"))) << qPrintable(none.description);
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
