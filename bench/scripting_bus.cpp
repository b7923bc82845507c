// The scripting interface's answers against a bare Qt D-Bus echo on the same private bus, served
// on the same (main) thread and called by the same client: property_read_us, one message's Subject
// read, against anchor_dbus_echo_us, a one-text echo; and selected_1000_ms, SelectedMessages with
// 1,000 links, against anchor_dbus_1000_echo_ms, an echo of 1,000 such texts. The client calls
// from a thread of its own, blocking, while the main loop answers. Median of the rounds.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

#include "scripting/ScriptingService.h"

using namespace skylark;

namespace {

const QString kEchoName = QStringLiteral("org.example.Echo");

// Answers every call with its own arguments.
class Echo final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Returning true tells Qt the message was dealt with; on false Qt would answer with an error
  // itself. Path, interface and member are not looked at, so the reply carries the same values as
  // the request whatever was called.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    c.send(m.createReply(m.arguments()));
    return true;
  }
};

// Takes a copy, so the caller's samples keep their order. With an even count it picks the upper
// middle, index 1000 of 2000, and it needs at least one sample.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `work` on a thread of its own while the main loop turns.
void offMain(const std::function<void()>& work) {
  // Set by the worker and polled by the main thread, hence atomic. The main thread must keep
  // turning its loop, because the service and the echo answer there; if it blocked, the client's
  // calls would run into their timeout.
  std::atomic<bool> done{false};
  QThread* t = QThread::create([&] { work(), done = true; });
  t->start();
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  // The flag is set just before the thread ends, so the wait is still needed: a QThread must not
  // be deleted while running. It also makes everything the worker wrote visible to the caller.
  t->wait();
  delete t;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QProcess daemon;
  // The daemon prints its address on standard output, where readLine picks it up. Without forking
  // it stays this QProcess's child, so terminate() reaches it.
  daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!daemon.waitForReadyRead(5000)) return std::fprintf(stderr, "no dbus-daemon\n"), 1;
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

  QStringList links;
  for (int i = 0; i < 1000; ++i) links << QStringLiteral("message:%3C%1.bench@example.org%3E").arg(i);
  ScriptingService::Ports ports;
  // Captured by reference: the list is declared before the service and isn't changed after this
  // point.
  ports.selectedMessageUrls = [&links] { return links; };
  ScriptingService service(ports);
  if (const Error e = service.start(address); !e.ok()) return std::fprintf(stderr, "%s\n", qPrintable(e.description)), 1;
  Echo echo;
  QDBusConnection served = QDBusConnection::connectToBus(address, QStringLiteral("echo"));
  // The object is registered before the name, so whoever can see the name also finds the object
  // behind it.
  if (!served.registerVirtualObject(QStringLiteral("/echo"), &echo) || !served.registerService(kEchoName)) return 1;

  constexpr int kRounds = 2000, kBigRounds = 100;
  std::vector<double> echoUs, readUs, echo1000Ms, selectedMs;
  // A plain bool is enough: the worker alone writes it, and it is read after offMain has joined
  // the thread.
  bool ok = true;
  offMain([&] {
    // A connection of its own, apart from the serving ones, so the calls really travel through the
    // daemon.
    QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("client"));
    const QString service = QLatin1String(ScriptingService::kService), root = QLatin1String(ScriptingService::kRoot);
    QDBusMessage make = QDBusMessage::createMethodCall(service, root, QStringLiteral("it.quill.Skylark.Application"),
                                                       QStringLiteral("NewOutgoingMessage"));
    // The reply's first argument is the new message's object path, and the Subject reads below go
    // to it. If this call fails the path is empty, and the reads then clear ok.
    const QString path = qvariant_cast<QDBusObjectPath>(c.call(make).arguments().value(0)).path();
    // The scale turns nanoseconds into the wanted unit: 250000 ns is 250 with 1e3 (microseconds)
    // and 0.25 with 1e6 (milliseconds). A failed call still yields a sample, but ok then stops the
    // figures from being printed.
    auto timed = [&](QDBusMessage m, double scale) {
      QElapsedTimer t;
      t.start();
      const QDBusMessage r = c.call(m, QDBus::Block, 10000);
      if (r.type() != QDBusMessage::ReplyMessage) ok = false;
      return double(t.nsecsElapsed()) / scale;
    };
    QDBusMessage one = QDBusMessage::createMethodCall(kEchoName, QStringLiteral("/echo"), QStringLiteral("org.example.Echo"), QStringLiteral("Echo"));
    one << QStringLiteral("Quarterly figures");
    QDBusMessage big = QDBusMessage::createMethodCall(kEchoName, QStringLiteral("/echo"), QStringLiteral("org.example.Echo"), QStringLiteral("Echo"));
    // The whole list goes in as one array argument, so the echo returns the same 1,000 texts that
    // SelectedMessages does.
    big << links;
    const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, props, QStringLiteral("Get"));
    read << QStringLiteral("it.quill.Skylark.Message") << QStringLiteral("Subject");
    QDBusMessage selected = QDBusMessage::createMethodCall(service, root, props, QStringLiteral("Get"));
    selected << QStringLiteral("it.quill.Skylark.Application") << QStringLiteral("SelectedMessages");
    // Echo and read take turns, so drift during the run affects both medians alike.
    for (int i = 0; i < kRounds; ++i) echoUs.push_back(timed(one, 1e3)), readUs.push_back(timed(read, 1e3));
    for (int i = 0; i < kBigRounds; ++i) echo1000Ms.push_back(timed(big, 1e6)), selectedMs.push_back(timed(selected, 1e6));
  });
  // Connections are kept by name inside Qt, so the client's outlives the lambda's variable until
  // it is dropped here.
  QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  daemon.terminate();
  daemon.waitForFinished(3000);
  if (!ok) return std::fprintf(stderr, "a call failed\n"), 1;
  const double anchorUs = median(echoUs), propertyUs = median(readUs), anchorMs = median(echo1000Ms), selMs = median(selectedMs);
  std::printf("anchor_dbus_echo_us: %.1f\n", anchorUs);
  std::printf("property_read_us: %.1f\n", propertyUs);
  std::printf("property_read_ratio: %.2f\n", propertyUs / anchorUs);
  std::printf("anchor_dbus_1000_echo_ms: %.3f\n", anchorMs);
  std::printf("selected_1000_ms: %.3f\n", selMs);
  std::printf("selected_1000_ratio: %.2f\n", selMs / anchorMs);
  return 0;
}
