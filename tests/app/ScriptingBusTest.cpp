// The program's end of the scripting interface over a private bus: a Send shows the user the
// account, each recipient, the subject (escaped) and each file's full path and size, with a file
// of the data folder listed as not attached; "Don't Send" sends nothing, "Send" hands the message
// to the real hand-over, which puts it into the (recording) outbox.
#include "app/services/ScriptingBus.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/mail/MCOAddress.h"
#include "send/ReplyWorldSupport.h"
#include "support/FakeControllerPorts.h"
#include "support/PrivateBus.h"
#include "support/ScriptingCalls.h"

namespace skylark {
namespace {

using namespace testing::scripting_calls;

TEST(ScriptingBusApp, TheConfirmationShowsWhatWouldGoAndOnlySendPutsItInTheOutbox) {
  testing::PrivateBus bus;
  QString why;
  if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
  QTemporaryDir data, outside;
  QFile report(outside.path() + QStringLiteral("/report.pdf"));
  ASSERT_TRUE(report.open(QIODevice::WriteOnly));
  report.write(QByteArray(2048, 'x'));
  report.close();
  QFile store(data.path() + QStringLiteral("/Envelope Index"));
  ASSERT_TRUE(store.open(QIODevice::WriteOnly));
  store.close();

  const AccountModelPtr ann = testing::identityAccount(QStringLiteral("ann@example.org"));
  QList<OutgoingMessage> outbox;
  ScriptedHandover::Hooks hooks;
  hooks.world = [ann] {
    ReplyWorld w;
    w.lookUp = testing::lookUpIn({ann});
    w.selected = ann;
    return w;
  };
  hooks.sendNow = [&outbox](OutgoingMessage m, std::function<void(Error)> done) { outbox << m, done({}); };
  auto handover = std::make_shared<ScriptedHandover>(hooks);
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  dialogs->answers = {2, 0};  // Don't Send, then Send
  ScriptingBus::Ports ports;
  ports.dialogs = dialogs;
  ports.world = hooks.world;
  ports.dataFolder = data.path();
  ports.busAddress = bus.address();
  ScriptingBus host(ports);
  const Error listening = host.listen(handover);
  ASSERT_TRUE(listening.ok()) << listening.description.toStdString();

  testing::BusClient client(bus.address());
  for (int round = 0; round < 2; ++round) {
    client.run([&](QDBusConnection& c) {
      const QString path = newMessage(c);
      ASSERT_TRUE(path.startsWith(QLatin1Char('/'))) << path.toStdString();
      set(c, path, QStringLiteral("Sender"), QStringLiteral("ann@example.org"));
      set(c, path, QStringLiteral("Subject"), QStringLiteral("Q3 <b>figures</b>"));
      set(c, path, QStringLiteral("Content"), QStringLiteral("See the file."));
      onMessage(c, path, QStringLiteral("AddRecipient"), {QStringLiteral("to"), QStringLiteral("carl@example.org"), QString()});
      onMessage(c, path, QStringLiteral("AddRecipient"), {QStringLiteral("to"), QStringLiteral("dora@example.org"), QStringLiteral("Dora")});
      onMessage(c, path, QStringLiteral("AddAttachment"), {report.fileName()});
      onMessage(c, path, QStringLiteral("AddAttachment"), {store.fileName()});
      EXPECT_EQ(onMessage(c, path, QStringLiteral("Send")).type(), QDBusMessage::ReplyMessage);
    });
    ASSERT_TRUE(testing::pumpUntil([&] { return dialogs->alerts.size() == round + 1; }));
    const AlertSpec& asked = dialogs->alerts.back();
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Send"), QStringLiteral("Open in Composer"), QStringLiteral("Don't Send")}));
    for (const QString& part : {QStringLiteral("Account: ann@example.org"), QStringLiteral("To: carl@example.org, Dora &lt;dora@example.org&gt;"),
                                QStringLiteral("Subject: Q3 &lt;b&gt;figures&lt;/b&gt;"),
                                QStringLiteral("Attachment: %1 (2048 bytes)").arg(report.fileName().toHtmlEscaped()),
                                QStringLiteral("Not attached: %1 — Inside the program's own data folder").arg(store.fileName().toHtmlEscaped())})
      EXPECT_TRUE(asked.informativeText.contains(part)) << part.toStdString() << " in " << asked.informativeText.toStdString();
  }
  // The first was declined: only the second reaches the outbox, without the refused file.
  ASSERT_TRUE(testing::pumpUntil([&] { return !outbox.isEmpty(); }));
  ASSERT_EQ(outbox.size(), 1);
  EXPECT_EQ(outbox[0].subject, QStringLiteral("Q3 <b>figures</b>"));
  ASSERT_EQ(outbox[0].to.size(), 2);
  EXPECT_EQ(outbox[0].to[0].mailbox(), QStringLiteral("carl@example.org"));
  ASSERT_EQ(outbox[0].attachments.size(), 1);
}

}  // namespace
}  // namespace skylark
