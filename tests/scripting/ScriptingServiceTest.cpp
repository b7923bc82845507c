// The scripting interface on a private bus: a client's message reaches the send port only after
// the user's "Send", "Don't Send" drops it, a file of the data folder is listed as refused, one
// client cannot touch another's message, the 1,001st message fails, and a client that leaves the
// bus leaves no messages behind. Clients call from a thread of their own (or are `gdbus`
// processes) while the service answers on the test's main thread, as in the program.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "scripting/ScriptingService.h"
#include "support/ScriptingCalls.h"
#include "support/PrivateBus.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace testing::scripting_calls;
using testing::BusClient;
using testing::pumpUntil;

// One test's surroundings: the bus, the service on it, and a record of what the service handed to
// its ports. Members are destroyed in reverse order, so the service goes first, while the lists,
// folders and bus it uses still exist. The ports capture this, so a Bench has to stay where it was
// made.
struct Bench {
  testing::PrivateBus bus;
  QTemporaryDir data, outside;
  QList<BusMessage> sent, composed;
  // One outer entry per confirmation, one inner entry per file: asked[0][1] is the second file of
  // the first confirmation.
  QList<QList<BusAttachment>> asked;
  // Empty until a confirmation is asked, so the tests also use it as the sign that one has come
  // up. Calling it does not empty it.
  std::function<void(SendChoice)> answer;
  std::unique_ptr<ScriptingService> service;

  // Why the bus could not start (a missing peer), or empty.
  QString start() {
    QString why;
    // An empty return means success, so a bus that fails without giving a reason still needs some
    // text here.
    if (!bus.start(&why)) return why.isEmpty() ? QStringLiteral("no bus") : why;
    ScriptingService::Ports p;
    // The choice is kept back instead of given at once, which lets a test look at the service
    // while the user is still deciding.
    p.confirm = [this](const BusMessage&, const QList<BusAttachment>& files, std::function<void(SendChoice)> a) {
      asked << files;
      answer = std::move(a);
    };
    // The message is recorded before done runs, so the list is already filled when the service
    // learns of the outcome.
    p.send = [this](const BusMessage& m, std::function<void(Error)> done) { sent << m, done({}); };
    p.compose = [this](const BusMessage& m, std::function<void(Error)> done) { composed << m, done({}); };
    p.selectedMessageUrls = [] { return QStringList{QStringLiteral("message:%3Cone@example.org%3E")}; };
    p.dataFolder = data.path();
    service = std::make_unique<ScriptingService>(std::move(p));
    // Unlike a missing bus, a service that cannot start is a test failure in its own right;
    // start() still returns empty then.
    const Error e = service->start(bus.address());
    EXPECT_TRUE(e.ok()) << e.description.toStdString();
    return {};
  }
};

// Returns the full path. The file is closed, and so flushed, when f goes out of scope on return,
// so its size on disk is final before a caller attaches it.
QString fileIn(const QString& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir + QLatin1Char('/') + name);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return f.fileName();
}

TEST(ScriptingBus, AMessageIsSentOnlyAfterTheUsersSendAndDontSendDropsIt) {
  Bench b;
  if (const QString why = b.start(); !why.isEmpty()) SKYLARK_MISSING_PEER(why.toStdString());
  // The length is checked again in the confirmation; the next file differs in that it lies in the
  // folder given to the service as dataFolder.
  const QString report = fileIn(b.outside.path(), QStringLiteral("report.pdf"), QByteArray(1234, 'x'));
  const QString store = fileIn(b.data.path(), QStringLiteral("Envelope Index"), "secret");
  // The rounds share one bus and one service, so each also shows that the answer before it left
  // nothing behind that disturbs the next message.
  for (const SendChoice choice : {SendChoice::Send, SendChoice::DontSend, SendChoice::OpenInComposer}) {
    SCOPED_TRACE(int(choice));
    // Emptying answer matters most: the wait below would otherwise end at once on the callback of
    // the round before.
    b.sent.clear(), b.composed.clear(), b.asked.clear(), b.answer = nullptr;
    QString path;
    // Declared outside the calls because both run() blocks must come from the same connection: the
    // message belongs to it and would go if it left the bus.
    BusClient client(b.bus.address());
    client.run([&](QDBusConnection& c) {
      path = newMessage(c);
      // newMessage gives an object path or a text starting with "error: ", so the leading slash
      // tells them apart. A failed ASSERT leaves this lambda only, not the test.
      ASSERT_TRUE(path.startsWith(QLatin1Char('/'))) << path.toStdString();
      EXPECT_EQ(set(c, path, QStringLiteral("Subject"), QStringLiteral("Quarterly")).type(), QDBusMessage::ReplyMessage);
      EXPECT_EQ(onMessage(c, path, QStringLiteral("AddRecipient"), {QStringLiteral("to"), QStringLiteral("ann@example.org"), QString()}).type(),
                QDBusMessage::ReplyMessage);
      onMessage(c, path, QStringLiteral("AddRecipient"), {QStringLiteral("cc"), QStringLiteral("bob@example.org"), QStringLiteral("Bob")});
      onMessage(c, path, QStringLiteral("AddAttachment"), {report});
      // The reply is not checked here, because the refusal is looked for in the confirmation's
      // list further down.
      onMessage(c, path, QStringLiteral("AddAttachment"), {store});
      // Get wraps the value in a D-Bus variant, which is why the check below unwraps twice before
      // it has the string list.
      const QDBusMessage to = call(c, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                   {QStringLiteral("it.quill.Skylark.Message"), QStringLiteral("To")});
      // An address given alone stays without a display name.
      EXPECT_EQ(qvariant_cast<QDBusVariant>(to.arguments().value(0)).variant().toStringList(), QStringList{QStringLiteral("ann@example.org")});
      // The call answers at once, before anyone has chosen.
      EXPECT_EQ(onMessage(c, path, QStringLiteral("Send")).type(), QDBusMessage::ReplyMessage);
    });
    // The service works on this thread, so the event loop has to turn before the confirmation can
    // come up.
    ASSERT_TRUE(pumpUntil([&] { return bool(b.answer); }));
    client.run([&](QDBusConnection& c) {
      // While the user is asked the message cannot change.
      EXPECT_EQ(set(c, path, QStringLiteral("Subject"), QStringLiteral("Changed")).type(), QDBusMessage::ErrorMessage);
    });
    ASSERT_TRUE(b.answer);
    ASSERT_EQ(b.asked.size(), 1);
    // The refused file is listed too, in the order of adding, so the user sees what will be left
    // out.
    ASSERT_EQ(b.asked[0].size(), 2);
    EXPECT_EQ(b.asked[0][0].path, report);
    EXPECT_EQ(b.asked[0][0].size, 1234);
    EXPECT_TRUE(b.asked[0][0].refused.isEmpty());
    EXPECT_EQ(b.asked[0][1].refused, QStringLiteral("Inside the program's own data folder"));
    EXPECT_TRUE(b.sent.isEmpty());
    // The choice is expected to reach its port within this call: the lists are read right after
    // it, with no turn of the event loop between.
    b.answer(choice);
    // For DontSend this refers to composed but is not used; that case checks both lists instead.
    const QList<BusMessage>& reached = choice == SendChoice::Send ? b.sent : b.composed;
    if (choice == SendChoice::DontSend) {
      EXPECT_TRUE(b.sent.isEmpty() && b.composed.isEmpty());
    } else {
      ASSERT_EQ(reached.size(), 1);
      EXPECT_EQ(reached[0].subject, QStringLiteral("Quarterly"));
      EXPECT_EQ(reached[0].attachments, QStringList{report});  // the refused file is not carried
      ASSERT_EQ(reached[0].cc.size(), 1);
      EXPECT_EQ(reached[0].cc[0].name, QStringLiteral("Bob"));
    }
  }
}

// The one-connection client under scripts/ holds its message from making it to the user's answer,
// and reports that answer: the confirmation lists what it filled in, Send hands it on.
TEST(ScriptingBus, TheScriptingClientReachesTheConfirmationAndReportsTheUsersAnswer) {
  Bench b;
  if (const QString why = b.start(); !why.isEmpty()) SKYLARK_MISSING_PEER(why.toStdString());
  const QString report = fileIn(b.outside.path(), QStringLiteral("report.pdf"), QByteArray(4321, 'x'));
  const QString client = QStringLiteral(SKYLARK_TESTS_DIR "/../scripts/scripting-send");
  for (const SendChoice choice : {SendChoice::Send, SendChoice::DontSend}) {
    SCOPED_TRACE(int(choice));
    // The list composed needs no clearing, as neither choice here opens the composer.
    b.sent.clear(), b.asked.clear(), b.answer = nullptr;
    QProcess run;
    // The two --to values show both forms: an address alone, and address=name, which must arrive
    // split into address and display name.
    run.start(client, {QStringLiteral("--bus"), b.bus.address(), QStringLiteral("--subject"), QStringLiteral("Quarterly"),
                       QStringLiteral("--to"), QStringLiteral("ann@example.org"), QStringLiteral("--to"),
                       QStringLiteral("bob@example.org=Bob Example"), QStringLiteral("--attach"), report,
                       QStringLiteral("--wait"), QStringLiteral("60")});
    ASSERT_TRUE(run.waitForStarted()) << run.errorString().toStdString();
    // The wait also ends when the client exits, so an early failure is told from a time-out. The
    // streamed text is read only if the assertion fails, which leaves standard error intact for
    // the next one.
    ASSERT_TRUE(pumpUntil([&] { return bool(b.answer) || run.state() == QProcess::NotRunning; }))
        << run.readAllStandardError().toStdString();
    ASSERT_TRUE(b.answer) << "no confirmation was asked: " << run.readAllStandardError().toStdString();
    ASSERT_EQ(b.asked.size(), 1);
    ASSERT_EQ(b.asked[0].size(), 1);
    EXPECT_EQ(b.asked[0][0].path, report);
    EXPECT_EQ(b.asked[0][0].size, 4321);
    // A client that left the bus here would take its message with it, and the answer would have
    // nothing to act on.
    EXPECT_EQ(run.state(), QProcess::Running) << "the client left before the answer";
    b.answer(choice);
    // The loop is pumped instead of blocking in waitForFinished: the service answers on this
    // thread, so blocking would keep the client from its reply.
    ASSERT_TRUE(pumpUntil([&] { return run.state() == QProcess::NotRunning; }));
    const QByteArray out = run.readAllStandardOutput();
    // The exit status carries the answer as well, 0 for sent and 1 for not sent, so a calling
    // script need not read the output.
    if (choice == SendChoice::Send) {
      EXPECT_TRUE(out.contains("outcome: sent")) << out.toStdString();
      EXPECT_EQ(run.exitCode(), 0);
      ASSERT_EQ(b.sent.size(), 1);
      EXPECT_EQ(b.sent[0].subject, QStringLiteral("Quarterly"));
      ASSERT_EQ(b.sent[0].to.size(), 2);
      EXPECT_TRUE(b.sent[0].to[0].name.isEmpty());
      EXPECT_EQ(b.sent[0].to[1].name, QStringLiteral("Bob Example"));
      EXPECT_EQ(b.sent[0].attachments, QStringList{report});
    } else {
      EXPECT_TRUE(out.contains("outcome: not sent")) << out.toStdString();
      EXPECT_EQ(run.exitCode(), 1);
      EXPECT_TRUE(b.sent.isEmpty());
    }
  }
}

TEST(ScriptingBus, MessagesBelongToTheirClientAtMostAThousandAndGoWhenItLeaves) {
  Bench b;
  if (const QString why = b.start(); !why.isEmpty()) SKYLARK_MISSING_PEER(why.toStdString());
  // Both clients stay connected to the end of the test, so neither one's messages go while the
  // counts are compared.
  BusClient owner(b.bus.address()), other(b.bus.address());
  QString first;
  owner.run([&](QDBusConnection& c) {
    // Fills the limit exactly; the call after the loop is the first one over it.
    for (int i = 0; i < ScriptingService::kMaxObjects; ++i) {
      const QString path = newMessage(c);
      ASSERT_TRUE(path.startsWith(QLatin1Char('/'))) << i << ": " << path.toStdString();
      if (first.isEmpty()) first = path;
    }
    EXPECT_TRUE(newMessage(c).startsWith(QStringLiteral("error: A program may hold at most 1000 messages")));
  });
  // The refused call must not have left an object behind, so the count stands at the limit and not
  // one above it.
  EXPECT_EQ(b.service->objectCount(), ScriptingService::kMaxObjects);
  other.run([&](QDBusConnection& c) {
    // Another client neither sees nor sends the first one's message, but makes its own.
    EXPECT_EQ(set(c, first, QStringLiteral("Subject"), QStringLiteral("mine now")).errorName(),
              QStringLiteral("it.quill.Skylark.Error.NoSuchMessage"));
    EXPECT_EQ(onMessage(c, first, QStringLiteral("Send")).type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(newMessage(c).startsWith(QLatin1Char('/')));
  });
  // The refused Send must not have brought up a confirmation for a message that is not the
  // caller's.
  EXPECT_FALSE(b.answer);
  // With 1000 objects from the owner, the other client's message makes 1001: the limit holds for
  // each client, not for the bus as a whole.
  EXPECT_EQ(b.service->objectCount(), ScriptingService::kMaxObjects + 1);
  // A gdbus process makes one and exits: its message goes with it; the others stay.
  QProcess gdbus;
  gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--address"), b.bus.address(), QStringLiteral("--dest"),
                                        QLatin1String(ScriptingService::kService), QStringLiteral("--object-path"),
                                        QLatin1String(ScriptingService::kRoot), QStringLiteral("--method"),
                                        QStringLiteral("it.quill.Skylark.Application.NewOutgoingMessage")});
  ASSERT_TRUE(pumpUntil([&] { return gdbus.state() == QProcess::NotRunning; }));
  // The printed path shows that the message was made, without which the count below would prove
  // nothing.
  EXPECT_TRUE(gdbus.readAllStandardOutput().contains("/it/quill/Skylark/Message/")) << gdbus.readAllStandardError().toStdString();
  // The process may be gone before the service hears that its connection closed, so the count is
  // waited for; it is 1002 while that message still exists.
  EXPECT_TRUE(pumpUntil([&] { return b.service->objectCount() == ScriptingService::kMaxObjects + 1; }));
  EXPECT_EQ(b.service->objectCount(), ScriptingService::kMaxObjects + 1);
}

TEST(ScriptingBus, AClientThatLeavesTakesItsMessagesWithIt) {
  Bench b;
  if (const QString why = b.start(); !why.isEmpty()) SKYLARK_MISSING_PEER(why.toStdString());
  {
    BusClient leaving(b.bus.address());
    leaving.run([&](QDBusConnection& c) {
      for (int i = 0; i < 3; ++i) newMessage(c);
    });
    // Counted while the client is still connected; the end of this block destroys it and closes
    // its connection.
    EXPECT_EQ(b.service->objectCount(), 3);
  }
  EXPECT_TRUE(pumpUntil([&] { return b.service->objectCount() == 0; }));
}

TEST(ScriptingBus, TheApplicationTellsTheSelection) {
  Bench b;
  if (const QString why = b.start(); !why.isEmpty()) SKYLARK_MISSING_PEER(why.toStdString());
  QProcess gdbus;
  gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--address"), b.bus.address(), QStringLiteral("--dest"),
                                        QLatin1String(ScriptingService::kService), QStringLiteral("--object-path"),
                                        QLatin1String(ScriptingService::kRoot), QStringLiteral("--method"),
                                        QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("it.quill.Skylark.Application"),
                                        QStringLiteral("SelectedMessageUrl")});
  ASSERT_TRUE(pumpUntil([&] { return gdbus.state() == QProcess::NotRunning; }));
  // gdbus prints the reply as GVariant text: the angle brackets mark a variant, the trailing comma
  // a tuple of one. The percent escapes must come through undecoded.
  EXPECT_EQ(gdbus.readAllStandardOutput().trimmed(), QByteArray("(<'message:%3Cone@example.org%3E'>,)"))
      << gdbus.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace skylark
