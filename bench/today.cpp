// The Today companion's figures, each against its anchor in the same run, offscreen:
// - today_refresh_ms: 30 message files of ten entries read under the shared lock, parsed, merged,
//   sorted and filtered to the Inbox's ten rows, against anchor_read_30_files_ms (the same files'
//   bytes read);
// - today_start_to_rows_ms: the companion's list and window made and shown until its rows are
//   drawn, against anchor_kit_window_ms (an empty kit window shown);
// - command_ok_ms: "archive" sent over the program's channel to its "ok" (the command answered at
//   once), against anchor_socket_echo_ms (a bare local-socket echo).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <atomic>
#include <vector>

#include "BenchShown.h"
#include "BenchStats.h"
#include "TodayList.h"
#include "TodayWindow.h"
#include "app/logic/ExtensionChannel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KWindow.h"
#include "platform/foundation/PropertyList.h"
#include "shared/extension_data/ExtensionClient.h"
#include "shared/extension_data/ExtensionReaders.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

// An odd count, so that a middle sample exists for the median. It covers the file-reading rounds
// alone; the window and channel loops set their own counts.
constexpr int kRounds = 15;

// Writes 10 accounts x 3 folders = 30 files as Today/<account>/<name>.plist, 300 entries in all.
// The Inbox files hold 100 of them, so cutting to ten rows has real work to do.
void writeFiles(const QString& folder) {
  for (int account = 0; account < 10; ++account) {
    for (const auto& [name, code] : {std::pair{"Inbox", 1}, std::pair{"To Do", 11}, std::pair{"Memo", 12}}) {
      QVariantList data;
      // Dates interleave across accounts: account 9's entry 0 is at +63 s, after account 0's entry
      // 1 at +60 s, so joining the files in order doesn't give a sorted list. Even entries are
      // unread, and each avatar is 600 bytes grown to 800 base64 characters.
      for (int i = 0; i < 10; ++i)
        data.append(QVariantMap{{ExtensionMessage::kSubject, QStringLiteral("Subject %1 of a message with a longer line").arg(i)},
                                {ExtensionMessage::kMessageId, QStringLiteral("<%1.%2.%3@example.org>").arg(account).arg(code).arg(i)},
                                {ExtensionMessage::kFrom, QStringLiteral("Sender %1").arg(i)},
                                {ExtensionMessage::kAccount, QStringLiteral("user%1@example.org").arg(account)},
                                {ExtensionMessage::kDate, 1700000000.0 + account * 7 + i * 60},
                                {ExtensionMessage::kIsUnread, i % 2 == 0},
                                {ExtensionMessage::kAvatar, QString(QByteArray(600, 'x').toBase64())},
                                {ExtensionMessage::kFolder, QString::fromLatin1(name)},
                                {ExtensionMessage::kFolderStid, code}});
      const QString dir = folder + QStringLiteral("/Today/user%1@example.org").arg(account);
      QDir().mkpath(dir);
      (void)PropertyList::writeFile(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".plist"),
                              QVariantMap{{ExtensionTodayFile::kFolder, QString::fromLatin1(name)},
                                          {ExtensionTodayFile::kAccount, QStringLiteral("user%1@example.org").arg(account)},
                                          {ExtensionTodayFile::kData, data}});
    }
  }
}

// Reads nanoseconds and divides, since whole milliseconds would round short samples to zero.
double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

bool pumpUntil(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }


}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless told otherwise: QT_QPA_PLATFORM=xcb measures both windows on a window system.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform plug-in in this constructor, so the variable has to be set before it.
  QApplication app(argc, argv);
  // Deletes the folder when main returns. Declared ahead of the list, window and channel objects
  // that use the folder, it outlives them.
  QTemporaryDir dir;
  const QString folder = dir.path();
  writeFiles(folder);

  std::vector<double> anchorRead, refresh;
  // Each round times the anchor and then the refresh, so a slow spell on the machine falls on both
  // series. The files were written beforehand and cost neither.
  for (int r = 0; r < kRounds; ++r) {
    QElapsedTimer t;
    t.start();
    qsizetype bytes = 0;
    for (const QFileInfo& account : QDir(folder + QStringLiteral("/Today")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QFileInfo& file : QDir(account.filePath()).entryInfoList(QDir::Files)) {
        QFile f(file.filePath());
        if (f.open(QIODevice::ReadOnly)) bytes += f.readAll().size();
      }
    anchorRead.push_back(ms(t));
    t.restart();
    const QList<ExtensionMessage> rows = ExtensionReaders::TodayMessages(ExtensionReaders::Today(folder), 0, TodayList::kRows);
    refresh.push_back(ms(t));
    // Checked after both times are taken. A refresh that found too few rows, or an anchor that
    // read nothing, ends the run with 1 instead of printing a misleading ratio.
    if (rows.size() != TodayList::kRows || bytes == 0) {
      std::fprintf(stderr, "today: %lld rows\n", static_cast<long long>(rows.size()));
      return 1;
    }
  }
  std::printf("anchor_read_30_files_ms: %.3f\n", median(anchorRead));
  std::printf("today_refresh_ms: %.3f\n", median(refresh));
  std::printf("today_refresh_ratio: %.2f\n", median(refresh) / median(anchorRead));

  // Each time ends once the window is drawn; what a closed window leaves to do is done between.
  const auto settle = [] {
    // processEvents leaves deferred deletions alone when no event loop is running, so they are
    // sent explicitly, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  };
  std::vector<double> anchorWindow, start;
  for (int r = 0; r < 7; ++r) {
    QElapsedTimer t;
    t.start();
    {
      // Same size as the companion's window below, so the two differ in content and not in area.
      // The inner scope destroys it after its time is stored and before settle runs.
      KWindow empty(QRectF(0, 0, 340, 635));
      empty.show();
      serveUntil([&] { return exposed(empty); });
      QApplication::processEvents();
      anchorWindow.push_back(ms(t));
    }
    settle();
    t.restart();
    {
      TodayList::Ports ports;
      // The folder is captured by value, so the reader holds its own string wherever it runs.
      ports.read = [folder] { return ExtensionReaders::Today(folder); };
      TodayList list(folder, ports);
      // As the companion starts: the reading runs while the window is made and shown.
      list.start();
      // The window keeps a pointer to the list, so the list is declared first and destroyed last.
      TodayWindow window(&list);
      window.resize(340, 635);
      window.show();
      serveUntil([&] { return exposed(window) && list.rows().size() == TodayList::kRows; });
      QApplication::processEvents();
      start.push_back(ms(t));
      // Outside the measured time: a read must have been counted as done before the list goes out
      // of scope.
      serveUntil([&] { return list.readsDone() > 0; });
    }
    settle();
  }
  std::printf("anchor_kit_window_ms: %.3f\n", median(anchorWindow));
  std::printf("today_start_to_rows_ms: %.3f\n", median(start));
  std::printf("today_start_ratio: %.2f\n", median(start) / median(anchorWindow));

  // The echo: one line in, the same line out, on a server of its own.
  const QString echoName = QStringLiteral("skylark-bench-echo-%1").arg(QCoreApplication::applicationPid());
  QLocalServer echo;
  // Clears a socket file that a crashed process with the same id may have left, which would make
  // listen fail.
  QLocalServer::removeServer(echoName);
  echo.listen(echoName);
  QObject::connect(&echo, &QLocalServer::newConnection, [&echo] {
    // One signal can stand for several waiting connections, hence the loop.
    while (QLocalSocket* s = echo.nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
        // peek leaves the bytes in the buffer, so a partial line stays there until a later
        // readyRead brings its newline.
        if (!s->peek(4096).contains('\n')) return;
        s->write(s->readAll());
        s->flush();
        s->disconnectFromServer();
      });
      // Deletion is deferred because this runs inside the socket's own signal.
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  const QString secret = ExtensionChannel::loadOrCreateSecret(folder);
  const QString channelName = QStringLiteral("skylark-bench-channel-%1").arg(QCoreApplication::applicationPid());
  ExtensionChannel channel(channelName, secret);
  // Replies at once without looking at the command, so the figure holds the channel's cost and no
  // archiving work.
  channel.setHandler([](const QString&, const ExtensionChannel::Reply& reply) { reply(true, QStringLiteral("<1@example.org>")); });
  if (!channel.listen().ok()) return 1;
  const QString url = QStringLiteral("skylark://archive?mail=user1%40example.org&messageid=%3C1%40example.org%3E&folderstandardid=1");
  // The call blocks while both servers need the main thread's events, so it runs on a worker while
  // this thread pumps. The clock starts inside the worker, which keeps thread start-up out of the
  // figure.
  const auto timedOnThread = [](const std::function<void()>& call) {
    std::atomic<bool> done{false};
    double took = 0;
    QThread* thread = QThread::create([&] {
      QElapsedTimer t;
      t.start();
      call();
      took = ms(t);
      done = true;
    });
    thread->start();
    pumpUntil([&] { return done.load(); });
    // Joining makes the plain double took readable here, and keeps the locals captured by
    // reference alive until the worker has finished with them.
    thread->wait();
    delete thread;
    return took;
  };
  std::vector<double> anchorEcho, command;
  for (int r = 0; r < 41; ++r) {
    anchorEcho.push_back(timedOnThread([&] {
      QLocalSocket s;
      s.connectToServer(echoName);
      s.waitForConnected(3000);
      s.write(QByteArray(64, 'a') + '\n' + url.toUtf8() + '\n');
      s.waitForBytesWritten(3000);
      // The message has two lines, but the first newline, after the 64 letters, is enough to stop.
      // A wait of 3000 ms without data also ends the loop.
      QByteArray got;
      while (!got.contains('\n') && s.waitForReadyRead(3000)) got += s.readAll();
    }));
    command.push_back(timedOnThread([&] { (void)ExtensionClient::send(channelName, secret, url); }));
  }
  std::printf("anchor_socket_echo_ms: %.3f\n", median(anchorEcho));
  std::printf("command_ok_ms: %.3f\n", median(command));
  // Three times the echo plus 10 ms: an echo of 0.2 ms gives 10.6. It is printed for comparison
  // and doesn't change the exit code.
  std::printf("command_ok_limit_ms: %.3f\n", 3 * median(anchorEcho) + 10);
  return 0;
}
