// Sending and saving through Exchange: the requests' bytes against golden files, and on the
// loopback stand-in (tests/servers/ews_server.py, which keeps a spool of submissions per
// Message-ID) that no send is ever made twice: not after a cut connection, not after a gate that
// said no, not after a cancel. No Exchange server can run here.
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsSend.h"
#include "platform/net/HttpErrors.h"

#include "EwsFake.h"
#include "EwsGolden.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace skylark;
using namespace skylark::ews;

namespace {

using skylark::ews::testing::golden;

// The golden file CreateItem-mime.xml is built on exactly these bytes, and the log checks below
// look for this Message-ID, so changing either one means changing the golden file or those checks
// too.
const QByteArray kMessage = "Message-ID: <send-1@corp.example>\r\nFrom: alice@corp.example\r\nTo: bob@corp.example\r\n"
                            "Subject: Hello\r\n\r\nHello Bob.\r\n";

// Gives an empty array when the file cannot be opened, so a body file that was not written shows
// up as a failed comparison with the expected XML.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EwsSendFake : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can use the server, the
  // folder and the engine without checking them again.
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(server.start(true));
    ASSERT_TRUE(tmp.isValid());
    engine = http::HttpEngine::create();
  }
  std::shared_ptr<EwsTransport> transport(const QString& path = {}) {
    return std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), aliceAt(server.url(path), QStringLiteral("alice-secret")));
  }
  // Builds the Base64 form of a send with no gate and no progress callback; tests add those. The
  // body file goes to the fixture's folder, the one noBodyFileLeft() looks at, so an item with
  // another tmpFolder would make that check say nothing.
  EwsConnection::MimeItem send(const QByteArray& message = kMessage) {
    EwsConnection::MimeItem item;
    item.folderId = QStringLiteral("AAMkSent");
    item.disposition = sendAndSaveCopy();
    item.base64 = message.toBase64();
    item.tmpFolder = tmp.path();
    return item;
  }
  QStringList creates() const { return server.log().filter(QStringLiteral("op=CreateItem")); }
  bool noBodyFileLeft() const { return QDir(tmp.path()).entryList(QDir::Files).isEmpty(); }

  // Members go in reverse order, so the fixture lets go of its engine first, then removes the
  // folder, and ends the server last.
  FakeEws server;
  QTemporaryDir tmp;
  std::shared_ptr<http::HttpEngine> engine;
};

}  // namespace

// One message goes through four writers: the envelope in memory, a file from Base64, a file from
// the raw bytes, and the body made in memory. The first is held against the golden file and the
// others against the first, so a difference points at the one writer that strayed.
TEST(EwsSendEnvelope, MatchTheirGoldenBytesAndBothMimeFormsGiveTheSameBytes) {
  QTemporaryDir tmp;
  const QString base64 = QString::fromLatin1(kMessage.toBase64());
  const QByteArray text = createItemMimeEnvelope(base64, QStringLiteral("AAMkSent"), sendAndSaveCopy()).xmlData();
  EXPECT_EQ(text.toStdString(), golden(QStringLiteral("CreateItem-mime.xml")).toStdString());
  const auto fromText = writeCreateItemMime(tmp.path(), kMessage.toBase64(), QStringLiteral("AAMkSent"), sendAndSaveCopy());
  ASSERT_FALSE(fromText.error);
  QBuffer raw;
  raw.setData(kMessage);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // This overload takes an open device holding the raw message and not its Base64 text, so the
  // encoding happens during the write; the buffer has to be open for reading beforehand.
  const auto fromRaw = writeCreateItemMime(tmp.path(), raw, QStringLiteral("AAMkSent"), sendAndSaveCopy());
  ASSERT_FALSE(fromRaw.error);
  EXPECT_EQ(fileBytes(fromText.path), text);
  EXPECT_EQ(fileBytes(fromRaw.path), text) << "the raw message encoded while written";
  // The length given back has to be the size of the finished XML and not of the raw message, which
  // is shorter by the Base64 growth and the envelope.
  EXPECT_EQ(fromRaw.length, text.size());
  EXPECT_EQ(createItemMimeBody(kMessage, QStringLiteral("AAMkSent"), sendAndSaveCopy()), text) << "the body made in memory";

  EwsMessageFields message;
  // 300 characters go over the subject's limit: 254 are kept and three dots follow, 257 in all.
  message.subject = QString(300, QLatin1Char('s'));
  message.htmlBody = QStringLiteral("<p>Hi</p>");
  // Three kinds of recipient: name with address, address alone, and name alone.
  message.to = {EXMailbox{QStringLiteral("Bob"), QStringLiteral("bob@corp.example")}, EXMailbox{QString(), QStringLiteral("carol@corp.example")},
                EXMailbox{QStringLiteral("No Address"), QString()}};
  EXPECT_EQ(createItemEnvelope(message, false, QStringLiteral("AAMkDrafts"), saveOnly()).xmlData().toStdString(),
            golden(QStringLiteral("CreateItem-fields.xml")).toStdString())
      << "254 characters and \"...\", an empty Cc still sent";
  message.plainBody = QStringLiteral("Hi");
  // htmlBody is still set here, so the Text body has to come from the second argument and not from
  // the HTML being empty.
  EXPECT_TRUE(createItemEnvelope(message, true, QStringLiteral("AAMkDrafts"), saveOnly()).xmlData().contains("<t:Body BodyType=\"Text\">Hi</t:Body>"));
  EXPECT_EQ(updateItemMimeEnvelope(QStringLiteral("AAMk1"), QStringLiteral("TUlNRQ==")).xmlData().toStdString(),
            golden(QStringLiteral("UpdateItem-mime.xml")).toStdString())
      << "the item id without a change key";
  EXPECT_EQ(sendItemEnvelope({{QStringLiteral("AAMk1"), QStringLiteral("CK1")}, {QStringLiteral("AAMk2"), QStringLiteral("CK2")}}).xmlData().toStdString(),
            golden(QStringLiteral("SendItem.xml")).toStdString());
}

TEST_F(EwsSendFake, ASendReportsItsProgressToTheBodysLengthAndLeavesOneMessageInSentItems) {
  EwsConnection connection(transport());
  std::mutex mutex;
  QList<QPair<qint64, qint64>> progress;
  EwsConnection::MimeItem item = send();
  // Reports come from the engine's side while this thread waits in createItemMime or reads the
  // list afterwards, so both sides take the mutex.
  item.progress = [&](qint64 sent, qint64 total) {
    std::lock_guard lock(mutex);
    progress.append({sent, total});
  };
  bool gateAsked = false;
  // The single equals sign is meant: the assignment records that the gate was asked and its value,
  // true, is also the answer that lets the send go on.
  item.gate = [&] { return gateAsked = true; };
  Error error;
  const auto sent = connection.createItemMime(item, &error);
  ASSERT_TRUE(sent) << error.description.toStdString();
  ASSERT_EQ(sent->size(), 1);
  ASSERT_TRUE(sent->first().item);
  EXPECT_FALSE(sent->first().item->idx.isEmpty());
  EXPECT_TRUE(gateAsked);
  // Progress counts the bytes of the request body, that is the whole envelope with the message in
  // Base64, so the expected total is made again from the same message, folder and disposition.
  const qint64 length = createItemMimeEnvelope(QString::fromLatin1(kMessage.toBase64()), item.folderId, item.disposition).xmlData().size();
  // The last report can arrive after createItemMime has returned, so the list is polled until it
  // reaches the full length; checking it at once would fail now and then.
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    std::lock_guard lock(mutex);
    return !progress.isEmpty() && progress.last().first == length;
  }));
  {
    std::lock_guard lock(mutex);
    // Repeated values are allowed, falling ones are not: 0, 400, 400 passes and 400, 0 fails.
    for (qsizetype i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress.last().second, length);
  }
  ASSERT_EQ(creates().size(), 1);
  // The submissions number is the spool's count for this Message-ID, so a second send of the same
  // message would show as 2 even if each request looked right by itself.
  EXPECT_TRUE(creates().first().contains(QStringLiteral("disposition=SendAndSaveCopy folder=AAMkSent message-id=<send-1@corp.example> submissions=1")));
  EXPECT_TRUE(noBodyFileLeft());
}

TEST_F(EwsSendFake, ADraftIsSavedWithoutBeingSent) {
  EwsConnection connection(transport());
  EwsConnection::MimeItem item = send();
  item.folderId = QStringLiteral("AAMkDrafts");
  item.disposition = saveOnly();
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("draft.eml")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kMessage);
  // Closing writes out what QFile still holds in its buffer; without it the connection could read
  // a short or empty file.
  file.close();
  // With the Base64 emptied, the message can only come from messageFile.
  item.base64.clear();
  item.messageFile = file.fileName();  // the raw form
  Error error;
  const auto saved = connection.createItemMime(item, &error);
  ASSERT_TRUE(saved && saved->first().item) << error.description.toStdString();
  ASSERT_EQ(creates().size(), 1);
  EXPECT_TRUE(creates().first().contains(QStringLiteral("disposition=SaveOnly folder=AAMkDrafts message-id=<send-1@corp.example> submissions=0")));
  // No folder id or no message: nothing sent.
  item.folderId.clear();
  // The result is a value holding an empty list, not a missing value: having nothing to send is
  // told apart from a failed request. The count of one after it shows that no request went out.
  EXPECT_TRUE(connection.createItemMime(item, &error)->isEmpty());
  EXPECT_EQ(creates().size(), 1);
}

TEST_F(EwsSendFake, AConnectionCutAfterTheBodyGivesOutcomeUnknownAndNothingIsSentAgain) {
  auto t = transport(QStringLiteral("cutsend"));
  // Atomic because the callback may run on another thread than the one that reads the count.
  std::atomic<int> marked{0};
  t->setOnOutcomeUnknown([&] { ++marked; });
  EwsConnection connection(t);
  Error error;
  EXPECT_FALSE(connection.createItemMime(send(), &error));
  // The whole body went out and no answer came back, so the client cannot tell whether the message
  // was sent. That is reported as a mark in userInfo, so that a caller does not take the error for
  // a plain failure and send again.
  EXPECT_TRUE(error.userInfo.value(QStringLiteral("OutcomeUnknown")).toBool()) << error.description.toStdString();
  EXPECT_EQ(marked.load(), 1) << "the connection is marked as having changed the server";
  const QStringList log = creates();
  ASSERT_EQ(log.size(), 1) << server.log().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(log.first().contains(QStringLiteral("submissions=1")));
  // libcurl retries a request silently on a fresh connection when a kept one dies before any
  // answer: the body must not go out again, not even to be refused.
  const QStringList all = server.log();
  // The cut has to be the last line of the whole log, not only of the CreateItem lines, because a
  // repeated request that was refused would leave a line that creates() does not show.
  EXPECT_TRUE(all.last().contains(QStringLiteral("-> cut"))) << "a request after the cut:\n" << all.join(QLatin1Char('\n')).toStdString();
  std::printf("cut connection log:\n%s\n", server.log().join(QLatin1Char('\n')).toUtf8().constData());
  EXPECT_TRUE(noBodyFileLeft());
}

TEST_F(EwsSendFake, AGateThatSaysNoSendsNothingMoreAndTheServerNeverHasTheWholeBody) {
  auto t = transport();
  std::atomic<int> marked{0};
  t->setOnOutcomeUnknown([&] { ++marked; });
  EwsConnection connection(t);
  EwsConnection::MimeItem item = send();
  item.gate = [] { return false; };
  Error error;
  EXPECT_FALSE(connection.createItemMime(item, &error));
  // A refusal is a cancel with a known outcome: the server lacks a byte of the body and cannot act
  // on it, so neither the mark in the error nor the callback may appear.
  EXPECT_EQ(error.code, http::kCancelled) << error.description.toStdString();
  EXPECT_FALSE(error.userInfo.contains(QStringLiteral("OutcomeUnknown")));
  EXPECT_EQ(marked.load(), 0);
  EXPECT_TRUE(creates().isEmpty()) << "nothing in the spool";
  const qint64 length = createItemMimeEnvelope(QString::fromLatin1(kMessage.toBase64()), item.folderId, item.disposition).xmlData().size();
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !server.log().filter(QStringLiteral(" cut")).isEmpty(); }));
  // The gate is asked with one byte still held back, so for a body of 900 bytes the log reads
  // "len=900 got=899 cut".
  EXPECT_TRUE(server.log().filter(QStringLiteral(" cut")).first().contains(QStringLiteral("len=%1 got=%2 cut").arg(length).arg(length - 1)))
      << server.log().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(noBodyFileLeft());
}

TEST_F(EwsSendFake, ABodyFromMemoryWaitsForTheGateBeforeItsLastByte) {
  auto t = transport();
  std::atomic<int> marked{0};
  t->setOnOutcomeUnknown([&] { ++marked; });
  const QByteArray body = createItemMimeBody(kMessage, QStringLiteral("AAMkSent"), sendAndSaveCopy());
  // The gate's answer, in order: no (the server is left one byte short), then yes (one submission).
  for (const bool go : {false, true}) {
    SCOPED_TRACE(go ? "the gate says yes" : "the gate says no");
    EwsTransport::FileBody request;
    request.operation = QStringLiteral("CreateItem");
    int asked = 0;
    request.gate = [&asked, go] {
      ++asked;
      return go;
    };
    const EwsOutcome out = t->postData(body, request);
    // Asking twice could give two different answers for one body, so one question per request is
    // part of the rule.
    EXPECT_EQ(asked, 1);
    if (!go) {
      EXPECT_EQ(out.error.code, http::kCancelled) << out.error.description.toStdString();
      EXPECT_TRUE(creates().isEmpty()) << "nothing in the spool";
      ASSERT_TRUE(skylark::testing::waitFor([&] { return !server.log().filter(QStringLiteral(" cut")).isEmpty(); }));
      EXPECT_TRUE(server.log().filter(QStringLiteral(" cut")).first().contains(QStringLiteral("len=%1 got=%2 cut").arg(body.size()).arg(body.size() - 1)))
          << server.log().join(QLatin1Char('\n')).toStdString();
    } else {
      ASSERT_FALSE(out.error) << out.error.description.toStdString();
      ASSERT_EQ(out.answer.messages.size(), 1);
      EXPECT_EQ(out.answer.messages.first().responseClass, QStringLiteral("Success"));
      ASSERT_EQ(creates().size(), 1);
      EXPECT_TRUE(creates().first().contains(QStringLiteral("message-id=<send-1@corp.example> submissions=1")));
    }
  }
  // Checked after both rounds: neither a refusal nor an answered send leaves the outcome unknown.
  EXPECT_EQ(marked.load(), 0);
  EXPECT_TRUE(noBodyFileLeft());
}

TEST_F(EwsSendFake, ACancelDuringAFiftyMegabyteUploadSendsNoMessage) {
  auto t = transport(QStringLiteral("slowread"));
  EwsConnection connection(t);
  // 50 MiB is about 70 million bytes once in Base64, and together with the slow reader this keeps
  // the upload going long enough for the cancel to land inside it.
  QByteArray big(50 * 1024 * 1024, 'x');
  // The real headers go in front so that, if the message were accepted, the spool would know it by
  // its usual Message-ID.
  big.prepend(kMessage);
  EwsConnection::MimeItem item = send(big);
  big.clear();
  std::atomic<qint64> sent{0};
  item.progress = [&](qint64 bytes, qint64) { sent = bytes; };
  Error error;
  std::atomic<bool> ended{false};
  // createItemMime blocks until the request ends, so it runs on a thread of its own and leaves
  // this one free to cancel it.
  std::thread caller([&] {
    (void)connection.createItemMime(item, &error);
    ended = true;
  });
  // Waits for the first bytes, so that the cancel meets a running upload and not a request yet to
  // start. An early end also stops the wait, and a failed request then shows at once.
  const bool uploading = skylark::testing::waitFor([&] { return sent.load() > 0 || ended.load(); });
  connection.cancelCurrentRequest();
  const bool stopped = skylark::testing::waitFor([&] { return ended.load(); });
  // The join comes before any fatal assertion: leaving the test with a joinable std::thread would
  // end the whole process. It also makes reading error below free of a race with the caller.
  caller.join();
  ASSERT_TRUE(uploading && stopped);
  EXPECT_EQ(error.code, http::kCancelled) << error.description.toStdString();
  EXPECT_FALSE(error.userInfo.contains(QStringLiteral("OutcomeUnknown")));
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !server.log().filter(QStringLiteral(" cut")).isEmpty(); }));
  EXPECT_TRUE(creates().isEmpty()) << "no message";
  EXPECT_EQ(server.log().filter(QStringLiteral(" cut")).size(), 1) << "no second request";
}

TEST_F(EwsSendFake, AKeptConnectionTheServerDroppedWhileIdleCarriesNoChangeTwice) {
  EwsConnection connection(transport(QStringLiteral("idleclose")));
  Error error;
  // An ordinary read that opens the connection the engine then keeps for reuse.
  ASSERT_TRUE(connection.getFolder(QStringLiteral("inbox"), true, &error)) << error.description.toStdString();
  // The delete must start only after the server has closed its side; sooner, it could still travel
  // on the living connection and the test would prove nothing.
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !server.log().filter(QStringLiteral("closed idle")).isEmpty(); }));
  // The first word of a log line tells the connections apart; it is kept to compare with the
  // delete's.
  const QString first = server.log().filter(QStringLiteral("op=GetFolder")).last().section(QLatin1Char(' '), 0, 0);
  ASSERT_TRUE(connection.deleteItems({QStringLiteral("AAMkMsg1")}, true, &error)) << error.description.toStdString();
  const QStringList deletes = server.log().filter(QStringLiteral("op=DeleteItem"));
  // One line means that the delete reached the server once, although the connection kept for it
  // was already dead.
  ASSERT_EQ(deletes.size(), 1) << server.log().join(QLatin1Char('\n')).toStdString();
  EXPECT_NE(deletes.first().section(QLatin1Char(' '), 0, 0), first) << "a new connection";
  EXPECT_TRUE(deletes.first().contains(QStringLiteral("done=AAMkMsg1")));
}

namespace {

// The parent hands the child its server address and the moment to die through these two variables.
const char* const kKillUrlVariable = "SKYLARK_EWS_KILL_URL";
const char* const kKillAtVariable = "SKYLARK_EWS_KILL_AT";  // "start", "half" or "gate"

}  // namespace

// Run only as the child of the test below: sends a 5 MB message and kills itself in the middle.
TEST(EwsSendKill, DISABLED_ChildSendsAndIsKilled) {
  const QString url = qEnvironmentVariable(kKillUrlVariable);
  const QString at = qEnvironmentVariable(kKillAtVariable);
  ASSERT_FALSE(url.isEmpty());
  QTemporaryDir tmp;
  auto engine = http::HttpEngine::create();
  EwsConnection connection(std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), aliceAt(QUrl(url), QStringLiteral("alice-secret"))));
  EwsConnection::MimeItem item;
  item.folderId = QStringLiteral("AAMkSent");
  item.disposition = sendAndSaveCopy();
  // About 7 million bytes in Base64, enough for several progress reports, so that "start" and
  // "half" are different moments.
  item.base64 = (kMessage + QByteArray(5 * 1024 * 1024, 'x')).toBase64();
  item.tmpFolder = tmp.path();
  item.progress = [at](qint64 sent, qint64 total) {
    // SIGKILL cannot be caught, so no destructor and no cleanup runs, as in a real crash. For a
    // total of 7,000,000 bytes "half" fires at the first report of 3,500,000 or more.
    if ((at == QLatin1String("start") && sent > 0) || (at == QLatin1String("half") && sent * 2 >= total)) ::kill(::getpid(), SIGKILL);
  };
  item.gate = [at] {
    if (at == QLatin1String("gate")) ::kill(::getpid(), SIGKILL);
    return true;
  };
  Error error;
  (void)connection.createItemMime(item, &error);
  // Reached only if the process is still alive after the send; the child then exits normally and
  // the parent's check for a crash fails.
  FAIL() << "the kill never came: " << error.description.toStdString();
}

TEST_F(EwsSendFake, ASendKilledMidwayNeverLeavesTwoCopies) {
  for (const char* at : {"start", "half", "gate"}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKillUrlVariable), server.url(QStringLiteral("slowread")).toString());
    env.insert(QString::fromLatin1(kKillAtVariable), QString::fromLatin1(at));
    child.setProcessEnvironment(env);
    // Starts this same test program again with just the child test; the second flag is needed
    // because the filter alone does not run a disabled test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EwsSendKill.DISABLED_ChildSendsAndIsKilled"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000)) << at;
    // QProcess reports a death by signal as CrashExit. A normal exit means that the child failed
    // an assertion or outlived its send, and its output is added to explain which.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << at << " " << child.readAll().toStdString();
  }
  // The killed children left bodies the stand-in saw cut, and it acted on none. A progress report
  // reaches its callback from the engine's queue after the bytes went, so on a busy machine the kill
  // "at half" can come between two legs of the sign-in, where the stand-in sees no body at all; the
  // kill at the first bytes and the one at the gate always cut a body.
  ASSERT_TRUE(skylark::testing::waitFor([&] { return server.log().filter(QStringLiteral(" cut")).size() >= 2; }))
      << server.log().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(creates().isEmpty()) << server.log().join(QLatin1Char('\n')).toStdString();
  // The start after the kills sends the message once more: one copy in the spool, never two.
  EwsConnection connection(transport());
  Error error;
  // Uses the Message-ID the children used, so a message accepted from any of them would raise this
  // send's count to 2.
  ASSERT_TRUE(connection.createItemMime(send(), &error)) << error.description.toStdString();
  const QStringList sends = creates();
  EXPECT_TRUE(sends.filter(QStringLiteral("submissions=2")).isEmpty()) << sends.join(QLatin1Char('\n')).toStdString();
  ASSERT_FALSE(sends.isEmpty());
  EXPECT_TRUE(sends.last().contains(QStringLiteral("submissions=1"))) << sends.join(QLatin1Char('\n')).toStdString();
}
