// A private D-Bus session bus with one fake system service on a thread of its own, so a
// blocking call from the code under test can still be answered.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace skylark::accountstest {

template <class Service>
class PrivateBus {
 public:
  // Starts the bus and registers a new Service as `name` at `path`; false without a dbus-daemon.
  bool start(const QString& name, const QString& path, const QString& connection) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return false;
    connection_ = connection;
    path_ = path;
    bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    EXPECT_TRUE(bus_.waitForReadyRead(5000));
    address = QString::fromUtf8(bus_.readLine()).trimmed();
    EXPECT_FALSE(address.isEmpty());
    thread_.start();
    service = new Service;
    service->moveToThread(&thread_);
    bool registered = false;
    QMetaObject::invokeMethod(service, [&] {
      QDBusConnection c = QDBusConnection::connectToBus(address, connection_);
      registered = c.registerService(name) && c.registerObject(path, service, QDBusConnection::ExportAllSlots);
    }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(registered);
    return true;
  }
  ~PrivateBus() {
    if (service) {
      QMetaObject::invokeMethod(service, [this] {
        QDBusConnection::disconnectFromBus(connection_);
        delete service;
      }, Qt::BlockingQueuedConnection);
    }
    thread_.quit();
    thread_.wait();
    bus_.terminate();
    bus_.waitForFinished(3000);
  }
  // Sends a signal of the service's interface from the service's connection.
  void emitSignal(const QString& interface, const QString& member, const QVariantList& arguments) {
    QDBusMessage m = QDBusMessage::createSignal(path_, interface, member);
    m.setArguments(arguments);
    const QString connection = connection_;
    QMetaObject::invokeMethod(service, [m, connection] { QDBusConnection(connection).send(m); }, Qt::BlockingQueuedConnection);
  }

  QString address;
  Service* service = nullptr;

 private:
  QProcess bus_;
  QThread thread_;
  QString connection_, path_;
};

}  // namespace skylark::accountstest
