// How long new mail takes from the server to the message list: the demo mailbox's INBOX
// (scripts/demo-servers start) synced into a fresh store and shown in an offscreen window's list,
// IDLE running on its own connection; then a message appended on the server with python's imaplib,
// and the time until its row is in the list. SKYLARK_DEMO_PORT_BASE, SKYLARK_DEMO_USER and
// SKYLARK_DEMO_PASSWORD name the servers (the demo's by default).
#include "backends/imap/ImapAccountSync.h"
#include "backends/imap/ImapIdle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/foundation/MainQueue.h"

#include "BenchImapAccount.h"
#include "BenchShownList.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

class ListPort final : public ImapSyncNeighbours {
 public:
  std::shared_ptr<MessageListController> shown;
  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    if (shown) shown->AddLayoutMessages(folder, records);
  }
};

QByteArray env(const char* name, const char* fallback) {
  const QByteArray v = qgetenv(name);
  return v.isEmpty() ? QByteArray(fallback) : v;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int port = env("SKYLARK_DEMO_PORT_BASE", "31300").toInt();
  const QByteArray user = env("SKYLARK_DEMO_USER", "alice"), password = env("SKYLARK_DEMO_PASSWORD", "alice-secret");
  QTemporaryDir dir;
  BenchAccount account;
  if (!account.open(dir.filePath(QStringLiteral("store")))) return 1;
  const FolderPtr inbox = account.inbox();
  ShownList shown(account.model, inbox);
  ListPort list;
  list.shown = shown.list;
  ImapAccountSync sync(account, list);
  auto poller = benchSession(port, user.constData(), password.constData());
  auto idler = benchSession(port, user.constData(), password.constData());
  if (sync.check().CheckFolderNgx(*poller, inbox, kCheckNormal).hasError() || sync.FetchPass(*poller)) {
    std::fprintf(stderr, "could not sync the INBOX on port %d\n", port);
    return 2;
  }
  if (!waitSettled(*shown.list)) return 3;
  const qint64 before = shown.list->DataCount();
  std::fprintf(stderr, "INBOX shown: %lld rows\n", (long long)before);

  ImapIdle idle(account);
  std::atomic<bool> stop{false};
  std::atomic<int> wakes{0};
  std::thread idling([&] {
    while (!stop) {
      if (idle.RunOnce(*idler, inbox) != ImapIdle::Outcome::Changed || stop) continue;
      ++wakes;
      if (sync.check().CheckFolderNgx(*poller, inbox, kCheckNormal).hasError()) std::fprintf(stderr, "check failed\n");
    }
  });
  // IDLE is under way once its first run waits on the server.
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::seconds(2));

  const QString subject = QStringLiteral("Arrived while watching %1").arg(QDateTime::currentMSecsSinceEpoch());
  const QString script = QStringLiteral(
      "import imaplib,sys,time,email.utils\n"
      "m=imaplib.IMAP4('127.0.0.1',%1)\n"
      "m.login('%2','%3')\n"
      "msg=('From: Bob <bob@example.org>\\r\\nTo: alice@example.org\\r\\nSubject: %4\\r\\nDate: '+email.utils.formatdate()+"
      "'\\r\\nMessage-ID: <'+str(time.time())+'@idle.example>\\r\\n\\r\\nHello.\\r\\n').encode()\n"
      "print(m.append('INBOX',None,imaplib.Time2Internaldate(time.time()),msg)[0])\n"
      "m.logout()\n").arg(port).arg(QString::fromLatin1(user), QString::fromLatin1(password), subject);
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
  python.waitForFinished(30000);
  QElapsedTimer since;
  since.start();
  const QByteArray said = python.readAllStandardOutput().trimmed();
  const bool appended = python.exitCode() == 0 && said == "OK";
  bool shownRow = false;
  if (appended) {
    shownRow = MainQueue::shared()->pumpUntil(
        [&] {
          const LightModelPtr top = shown.list->MessageForRow(0);
          return shown.list->DataCount() > before && top && top->subject().value_or(QString()) == subject;
        },
        std::chrono::seconds(60));
  }
  const double ms = double(since.nsecsElapsed()) / 1e6;
  // SKYLARK_BENCH_SHOT=<file prefix>: pictures of the list as the new row slides in.
  if (const QString shot = qEnvironmentVariable("SKYLARK_BENCH_SHOT"); shownRow && !shot.isEmpty()) {
    for (int frame = 0; frame < 3; ++frame) {
      shown.window.grab().save(QStringLiteral("%1-%2.png").arg(shot).arg(frame));
      MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    // And a row pulled with Option: to the right past the threshold, then to the left.
    const double y = shown.table->rectOfRow(2).center().y();
    auto mouse = [&](QEvent::Type type, double x) {
      QMouseEvent e(type, QPointF(x, y), shown.table->mapToGlobal(QPointF(x, y)), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
      if (type == QEvent::MouseButtonPress) shown.table->mouseDown(&e);
      else shown.table->mouseDragged(&e);
    };
    mouse(QEvent::MouseButtonPress, 200);
    for (const double dx : {120.0, -150.0}) {
      mouse(QEvent::MouseMove, 200 + dx);
      shown.window.grab().save(QStringLiteral("%1-swipe%2.png").arg(shot).arg(dx > 0 ? "right" : "left"));
    }
  }
  stop = true;
  idle.interrupt(*idler);
  idling.join();
  if (!appended) {
    std::fprintf(stderr, "APPEND failed: %s %s\n", said.constData(), python.readAllStandardError().constData());
    return 4;
  }
  std::printf("rows_before: %lld\n", (long long)before);
  std::printf("rows_after: %lld\n", (long long)shown.list->DataCount());
  std::printf("idle_wakes: %d\n", wakes.load());
  std::printf("append_to_row_ms: %.1f\n", shownRow ? ms : -1.0);
  account.close();
  return shownRow ? 0 : 5;
}
