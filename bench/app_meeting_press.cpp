// A meeting answer on the main thread: from the press of the meeting bar's Accept until the
// answer's job is queued (the reply's body and the request run off the main thread), against the
// anchor of queuing an empty job on a serial queue in the same run. The job itself ends at once
// (the message names no account), so every press finds the bar free again.
#include "BenchStats.h"
#include "app/window/ExchangeMeetingPort.h"
#include "platform/foundation/SerialQueue.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace skylark;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  constexpr int kRounds = 200;
  ExchangeMeetingPort port(ExchangeMeetingPort::Ports{{}, [](const QString&) {}});
  MeetingBar bar(QRectF(0, 0, 900, 40), &port);
  MeetingMessage m;
  m.account = 1;
  m.row = 1;
  m.exchange = true;
  m.meeting = {{"calendarid", QStringLiteral("AAMkCal")}, {"calendarchangekey", QStringLiteral("CK1")},
               {"startdate", QDateTime::currentDateTime()}, {"enddate", QDateTime::currentDateTime().addSecs(3600)}};
  m.htmlBody = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + QString(20000, QLatin1Char('x')) +
               QStringLiteral("</body></html>");
  bar.PopulateCalendar(m);
  std::vector<double> press, anchor;
  const auto queue = SerialQueue::create(QStringLiteral("anchor"));
  for (int i = 0; i < kRounds; ++i) {
    QElapsedTimer t;
    t.start();
    bar.acceptDenyMaybe(MeetingBar::Accepted);
    press.push_back(t.nsecsElapsed() / 1e6);
    if (port.queued() != i + 1) {
      std::printf("app_meeting_press: the press queued no answer\n");
      return 1;
    }
    QElapsedTimer a;
    a.start();
    queue->async([] {});
    anchor.push_back(a.nsecsElapsed() / 1e6);
    // The job's end back on the main thread frees the bar for the next press.
    QElapsedTimer wait;
    wait.start();
    while (bar.busy() && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (bar.busy()) {
      std::printf("app_meeting_press: the answer never ended\n");
      return 1;
    }
  }
  std::printf("press_main_thread_ms: %.4f (limit 2)\n", bench::median(press));
  std::printf("press_main_thread_best_ms: %.4f\n", bench::best(press));
  std::printf("empty_queue_post_ms: %.4f\n", bench::median(anchor));
  return 0;
}
