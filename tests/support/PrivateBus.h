// A private D-Bus session bus (a dbus-daemon of the test's own) with fake services on a thread
// of their own, so a blocking call from the code under test is answered while the test waits.
// A service is a QObject whose public slots are its methods, or a QDBusVirtualObject that
// answers every message itself. Only suites that link Qt D-Bus include this.
#pragma once

#include "support/EndsWithTest.h"
#include "support/RequirePeer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <type_traits>

namespace skylark::testing {

class PrivateBus {
 public:
  PrivateBus() = default;
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  ~PrivateBus() {
    if (host_) {
      QMetaObject::invokeMethod(host_, [this] {
        for (auto it = services_.begin(); it != services_.end(); ++it) {
          QDBusConnection::disconnectFromBus(it.key());
          delete it.value();
        }
        services_.clear();
        delete host_;
      }, Qt::BlockingQueuedConnection);
    }
    thread_.quit();
    thread_.wait();
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      daemon_.waitForFinished(3000);
    }
  }

  // Starts the daemon and the services' thread; false, with the reason in `why`, without them.
  bool start(QString* why = nullptr) {
    auto fail = [why](const char* reason) {
      if (why) *why = QString::fromLatin1(reason);
      return false;
    };
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return fail("no dbus-daemon");
    skylark::testing::endsWithTest(daemon_);
    daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForReadyRead(5000)) return fail("dbus-daemon did not start");
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) return fail("dbus-daemon gave no address");
    thread_.start();
    host_ = new QObject;
    host_->moveToThread(&thread_);
    return true;
  }

  // Serves the fakes on a bus that already runs (the session the suite runs under) instead of a
  // daemon of its own: for a test of the whole program, whose other desktop services (the Secret
  // Service) live there.
  bool attach(const QString& address, QString* why = nullptr) {
    if (address.isEmpty()) {
      if (why) *why = QStringLiteral("no session bus");
      return false;
    }
    address_ = address;
    thread_.start();
    host_ = new QObject;
    host_->moveToThread(&thread_);
    return true;
  }

  QString address() const { return address_; }

  // Registers the service as `name` at `path` on a connection of its own and hands it to the
  // bus, which deletes it at the end. The service, or null when it could not register.
  template <class Service>
  Service* add(const QString& name, const QString& path, Service* service) {
    const QString connection = QStringLiteral("fake-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    service->moveToThread(&thread_);
    bool registered = false;
    QMetaObject::invokeMethod(host_, [&] {
      QDBusConnection c = QDBusConnection::connectToBus(address_, connection);
      bool object = false;
      if constexpr (std::is_base_of_v<QDBusVirtualObject, Service>) object = c.registerVirtualObject(path, service);
      else object = c.registerObject(path, service, QDBusConnection::ExportAllSlots);
      registered = object && c.registerService(name);
      services_.insert(connection, service);
    }, Qt::BlockingQueuedConnection);
    names_.insert(name, {connection, path});
    return registered ? service : nullptr;
  }

  // Sends a signal of the service registered as `name`, from its own connection, as the real
  // service does when something happens.
  void emitSignal(const QString& name, const QString& interface, const QString& member, const QVariantList& arguments) {
    const auto [connection, path] = names_.value(name);
    QDBusMessage m = QDBusMessage::createSignal(path, interface, member);
    m.setArguments(arguments);
    QMetaObject::invokeMethod(host_, [m, connection = connection] { QDBusConnection(connection).send(m); },
                              Qt::BlockingQueuedConnection);
  }

 private:
  QProcess daemon_;
  QString address_;
  QThread thread_;
  QObject* host_ = nullptr;
  QHash<QString, QObject*> services_;                 // by connection name; on the services' thread
  QHash<QString, std::pair<QString, QString>> names_;  // service name -> connection, path
};

}  // namespace skylark::testing
