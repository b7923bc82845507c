// The Dock's stand-ins: the desktop entry's commands, the tray rule and the launcher badge.
#include "app/window/DockStandIns.h"

#include "support/PrivateBus.h"
#include "platform/foundation/MainQueue.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>

#include <gtest/gtest.h>

namespace skylark {
namespace {

bool pumpUntil(const std::function<bool()>& condition, int ms) {
  return MainQueue::shared()->pumpUntil(condition, std::chrono::milliseconds(ms));
}

// Only whole arguments count and the commands keep the order of the arguments: "mailto:a@b" is
// passed over, while "--shows" and a path ending in "--show" give nothing.
TEST(DockStandIns, LaunchArgumentsNameTheDockCommands) {
  EXPECT_EQ(DockCommands::in({QStringLiteral("--get-new-mail")}), std::vector<DockCommand>{DockCommand::GetNewMail});
  EXPECT_EQ(DockCommands::in({QStringLiteral("mailto:a@b"), QStringLiteral("--compose"), QStringLiteral("--show")}),
            (std::vector<DockCommand>{DockCommand::ComposeNewMessage, DockCommand::ShowMainWindow}));
  EXPECT_TRUE(DockCommands::in({QStringLiteral("--shows"), QStringLiteral("/tmp/--show")}).empty());
  // The desktop entry offers exactly these three, each as one argument.
  QFile entry(QStringLiteral(SKYLARK_TESTS_DIR "/../src/app/resources/skylark.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  // The line break after the argument is part of the match, so an Exec line with anything more
  // behind the command does not pass.
  for (DockCommand c : {DockCommand::GetNewMail, DockCommand::ComposeNewMessage, DockCommand::ShowMainWindow})
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=skylark ") + DockCommands::argument(c) + QLatin1Char('\n')));
}

TEST(DockStandIns, OnlyStatusTwoWithATrayClosesToTheTray) {
  struct Case { qint64 status; bool tray, closes, statusItem; };
  // Status 2 is listed with and without a tray: only the first closes to the tray, yet both want
  // the status item, since wantsStatusItem is not asked about the tray. Statuses 1 and 3 want
  // neither.
  const Case cases[] = {{0, true, false, true}, {1, true, false, false}, {2, true, true, true},
                        {2, false, false, true}, {3, true, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(DockIconPolicy::closesToTray(c.status, c.tray), c.closes) << c.status;
    EXPECT_EQ(DockIconPolicy::wantsStatusItem(c.status), c.statusItem) << c.status;
  }
}

// Listens on the bus for the launcher signal, as a dock does.
class BadgeListener : public QObject {
  Q_OBJECT
 public:
  // Kept in order of arrival; the test compares them by index.
  QList<QDBusMessage> updates;
  // Opens a connection under its own name. The empty service and path match any sender and any
  // object, so only the interface and the signal name select. False when the subscription could
  // not be made.
  bool connectTo(const QString& address) {
    QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("badge-listener"));
    return c.connect(QString(), QString(), LauncherBadge::kInterface, QStringLiteral("Update"), this,
                     SLOT(deliver(QDBusMessage)));
  }
  // Drops the named connection, which Qt would otherwise keep in its list after the listener is
  // gone.
  ~BadgeListener() override { QDBusConnection::disconnectFromBus(QStringLiteral("badge-listener")); }
 public Q_SLOTS:
  void deliver(const QDBusMessage& m) { updates.append(m); }
};

TEST(DockStandIns, TheBadgeGoesOutAsTheLauncherSignalOnlyWhenItChanges) {
  testing::PrivateBus bus;
  QString why;
  if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
  BadgeListener listener;
  // The listener must subscribe before the badge sends: the bus does not keep signals for those
  // who join later.
  ASSERT_TRUE(listener.connectTo(bus.address()));
  LauncherBadge badge(QStringLiteral("skylark.desktop"), bus.address());
  ASSERT_TRUE(badge.connected());
  badge.assignBadge(QStringLiteral("12"));
  badge.assignBadge(QStringLiteral("12"));  // unchanged: nothing sent
  badge.assignBadge(QString());             // the badge off
  ASSERT_TRUE(pumpUntil([&] { return listener.updates.size() >= 2; }, 5000));
  // A condition that is never true makes this a plain wait of 200 ms, in which a wrongly sent
  // third signal could still arrive. Without it the exact count below could pass too early.
  pumpUntil([] { return false; }, 200);
  ASSERT_EQ(listener.updates.size(), 2);
  struct Want { qint64 count; bool visible; };
  // "12" goes out as count 12, shown; the empty string as count 0, hidden. The repeated "12" has
  // no entry.
  const Want wants[] = {{12, true}, {0, false}};
  for (int i = 0; i < 2; ++i) {
    const QList<QVariant> args = listener.updates[i].arguments();
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0].toString(), QStringLiteral("application://skylark.desktop"));
    // A map nested in a D-Bus message arrives still marshalled as a QDBusArgument, so it needs
    // qdbus_cast before its keys can be read.
    const QVariantMap props = qdbus_cast<QVariantMap>(args[1]);
    EXPECT_EQ(props.value(QStringLiteral("count")).toLongLong(), wants[i].count);
    EXPECT_EQ(props.value(QStringLiteral("count-visible")).toBool(), wants[i].visible);
  }
}

}  // namespace
}  // namespace skylark

#include "DockStandInsTest.moc"
