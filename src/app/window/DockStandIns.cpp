// The Dock's stand-ins: launch commands and the launcher badge.
#include "app/window/DockStandIns.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUuid>
#include <QVariantMap>

namespace skylark {

// Matches whole arguments, case included, and keeps repeats: "--show --compose --show" gives three
// commands in that order.
std::vector<DockCommand> DockCommands::in(const QStringList& arguments) {
  std::vector<DockCommand> found;
  for (const QString& a : arguments) {
    if (a == kGetNewMail) found.push_back(DockCommand::GetNewMail);
    else if (a == kCompose) found.push_back(DockCommand::ComposeNewMessage);
    else if (a == kShow) found.push_back(DockCommand::ShowMainWindow);
  }
  return found;
}

QString DockCommands::argument(DockCommand command) {
  switch (command) {
    case DockCommand::GetNewMail: return kGetNewMail;
    case DockCommand::ComposeNewMessage: return kCompose;
    case DockCommand::ShowMainWindow: return kShow;
  }
  return {};
}

LauncherBadge::LauncherBadge(QString desktopId, const QString& busAddress)
    : appUri_(QStringLiteral("application://") + desktopId),
      connectionName_(QStringLiteral("skylark-launcher-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  // Qt keeps connections by name, and a name in use would return the existing one. The random part
  // of the name gives each badge its own, so the destructor's disconnect cuts off no other user of
  // the bus.
  QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                                             : QDBusConnection::connectToBus(busAddress, connectionName_);
  connected_ = bus.isConnected();
}

LauncherBadge::~LauncherBadge() { QDBusConnection::disconnectFromBus(connectionName_); }

void LauncherBadge::assignBadge(const QString& text) {
  bool ok = false;
  // A text that is not wholly a number leaves ok false and hides the count, as do zero and
  // negatives: " 12 " shows 12, while "99+" and "0" hide it.
  const qint64 count = text.trimmed().toLongLong(&ok);
  if (ok && count > 0) update(count, true);
  else update(0, false);
}

void LauncherBadge::update(qint64 count, bool visible) {
  // Leaves before last_ is touched, so nothing is remembered as sent when the bus was not reached
  // at construction.
  if (!connected_) return;
  {
    std::lock_guard l(mutex_);
    const std::pair<qint64, bool> now{count, visible};
    // last_ starts empty, so the first update goes out even if it is (0, false); after that, 5
    // followed by 5 sends one signal.
    if (last_ == now) return;
    last_ = now;
  }
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
  signal << appUri_
         << QVariantMap{{QStringLiteral("count"), QVariant::fromValue<qint64>(count)},
                        {QStringLiteral("count-visible"), visible}};
  // Looks up the connection opened in the constructor by its name; no new one is made.
  QDBusConnection(connectionName_).send(signal);
}

}  // namespace skylark
