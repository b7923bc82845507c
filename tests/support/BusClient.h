// A client of a bus in a test: its own connection, whose blocking calls run on a thread of its own
// while the main loop turns (where a service under test answers, as in the program).
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "support/WaitFor.h"

namespace skylark::testing {

// Waits on the state with the main loop turning.
inline bool pumpUntil(const std::function<bool()>& c) {
  return waitFor([&] { return QCoreApplication::processEvents(QEventLoop::AllEvents, 5), c(); });
}

// A client of the bus: its own connection, whose blocking calls run on a thread of its own while
// the main loop (where the service answers) turns. It stays on the bus until it is destroyed.
class BusClient {
 public:
  explicit BusClient(const QString& address) : name_(QStringLiteral("client-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    thread_.start();
    context_.moveToThread(&thread_);
    run([&](QDBusConnection&) { QDBusConnection::connectToBus(address, name_); });
  }
  ~BusClient() {
    run([&](QDBusConnection&) { QDBusConnection::disconnectFromBus(name_); });
    QMetaObject::invokeMethod(&context_, [this] { context_.moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  void run(const std::function<void(QDBusConnection&)>& work) {
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(&context_, [&] {
      QDBusConnection c(name_);
      work(c);
      done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  }

 private:
  QString name_;
  QThread thread_;
  QObject context_;
};

}  // namespace skylark::testing
