// Large messages against the loopback SMTP server: a file streamed from its place arrives whole,
// and the server's SIZE is kept for the composer's check before the next message.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include "OutboxTestSupport.h"
#include "support/WaitFor.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOMessageParser.h"

namespace skylark {
namespace {

using namespace outboxtest;
using namespace OutboxState;
using testing::TestServers;
using testing::waitFor;

// Finds a delivery by its file name, the lower-case recipient followed by two dashes. The result
// is empty when nothing matches, when the file cannot be opened, and also when there are several
// matches, so a double delivery fails the caller just as a lost one does.
QByteArray receivedMessage(const QString& recipient) {
  const QStringList names =
      QDir(TestServers::get().smtpSpool).entryList({recipient.toLower() + QStringLiteral("--*.eml")}, QDir::Files);
  if (names.size() != 1) return {};
  QFile f(QDir(TestServers::get().smtpSpool).filePath(names.first()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(OutboxLargeMessageTest, ATenMegabyteFileArrivesIntactStreamedFromItsPlace) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  Outbox outbox({{1, smtpAccount(86)}});
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  // The buffer starts uninitialised because the generator overwrites all of it: 10485760 bytes are
  // exactly 2621440 four-byte values, with no tail left over. The fixed seed gives the same bytes
  // on every run.
  QByteArray bytes(10 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator generator(129);
  generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  const QString path = files.filePath(QStringLiteral("contract.pdf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
  // Closing flushes what QFile still buffers, so the outbox reads the complete file from its path.
  file.close();

  const QString to = accountstest::recipient(QStringLiteral("ten-mb"));
  OutgoingMessage m = testMessage(1, outbox.accounts.value(1)->mail(), to);
  OutgoingFile attached;
  // Only the path is set. The file name and the PDF type expected further down must therefore come
  // from "contract.pdf", as the random content says nothing about a type.
  attached.path = path;
  m.files << attached;
  const auto done = outbox.scheduler->enqueue(m, 0);
  ASSERT_TRUE(done.error.ok()) << done.error.description.toStdString();
  ASSERT_TRUE(waitFor([&] { return outbox.settled(done.rowid); }));
  EXPECT_EQ(outbox.state(done.rowid), -1) << "sent";

  const QByteArray arrived = receivedMessage(to);
  ASSERT_FALSE(arrived.isEmpty());
  const auto parsed = MCOMessageParser::messageParserWithData(arrived);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->attachments().size(), 1);
  const auto part = std::dynamic_pointer_cast<MCOAttachment>(parsed->attachments().first());
  ASSERT_TRUE(part);
  EXPECT_EQ(part->filename(), QStringLiteral("contract.pdf"));
  EXPECT_EQ(part->mimeType(), QStringLiteral("application/pdf"));
  // Comparing digests keeps a failure readable: two short hex strings are printed instead of ten
  // megabytes.
  EXPECT_EQ(QCryptographicHash::hash(part->data(), QCryptographicHash::Sha256).toHex(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The limit the server gave at its greeting is kept per server for the next check; a server that
// gave none answers 0.
TEST(OutboxLargeMessageTest, TheServersSizeIsKeptFromItsLastGreeting) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  Outbox outbox({{1, smtpAccount(87, TestServers::get().smtpSmall)}});
  // maxMessageSize is called on the concrete SMTP routes, which the outbox holds inside a wrapper,
  // hence inner() and the cast.
  const auto routes = std::dynamic_pointer_cast<SmtpOutboxRoutes>(outbox.routes->inner());
  ASSERT_TRUE(routes);
  const QString identity = outbox.accounts.value(1)->mail();
  EXPECT_EQ(routes->maxMessageSize(1, identity), 0u) << "not met yet";
  const qint64 id = outbox.send(1, accountstest::recipient(QStringLiteral("size-kept")));
  // The limit is learned while a message is being sent, so it can be asked for only after this one
  // has settled.
  ASSERT_TRUE(waitFor([&] { return outbox.settled(id); }));
  // 1048576 is 1024 * 1024, the one-mebibyte limit this server announces.
  EXPECT_EQ(routes->maxMessageSize(1, identity), 1048576u);
  EXPECT_EQ(routes->maxMessageSize(2, identity), 0u) << "another account's server is not this one";
}

}  // namespace
}  // namespace skylark
