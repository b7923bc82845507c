// The meeting bar's main-thread work: from the press to the request handed to the connection
// (the reply body built from a 100-KB invitation), and the handling of the server's answer
// (store write and archive handed on).
#include "BenchStats.h"

#include "ui/reader/MeetingBar.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace skylark;
using skylark::bench::median;

namespace {

struct QueuedPort : MeetingPort {
  std::function<void(const MeetingAnswer&)> pending;
  std::function<QString(const QString&)> job;
  int stored = 0, archived = 0;
  void respond(const MeetingMessage&, int, const QString&, const QString&, std::function<QString(const QString&)> body,
               std::function<void(const MeetingAnswer&)> done) override {
    job = std::move(body);  // the connection's queue builds it
    pending = std::move(done);
  }
  void UpdateMessageMeeting(const MeetingMessage&, const QVariantMap&) override { ++stored; }
  void ArchiveMessages(const QList<MeetingMessage>&) override { ++archived; }
  void PostError(const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QueuedPort port;
  MeetingBar bar(QRectF(0, 0, 800, 40), &port);
  MeetingMessage m;
  m.account = 1;
  m.row = 1;
  m.exchange = true;
  m.meeting = {{"calendarid", QStringLiteral("AAMkAD")}, {"calendarchangekey", QStringLiteral("DwAAAB")},
               {"startdate", QDateTime::currentDateTime()}, {"enddate", QDateTime::currentDateTime().addSecs(3600)}};
  QString body = QStringLiteral("<!DOCTYPE html><html><head><meta charset=utf-8><title>Planning</title></head><body>");
  while (body.size() < 100 * 1024) body += QStringLiteral("<p>Agenda item: the orchard's new cider press and the autumn plans.</p>");
  m.htmlBody = body + QStringLiteral("</body></html>");
  std::vector<double> press, result;
  for (int i = 0; i < 200; ++i) {
    bar.PopulateCalendar(m);
    QElapsedTimer t;
    t.start();
    bar.accept()->performClick();
    press.push_back(t.nsecsElapsed() / 1e6);
    if (port.job(QStringLiteral("<p>The invitation</p>")).isEmpty()) return 1;  // the queue's part, off the main thread in the program
    t.restart();
    port.pending({false, {}, 1, QStringLiteral("NEWKEY")});
    result.push_back(t.nsecsElapsed() / 1e6);
  }
  printf("press_main_thread_ms: %.3f (limit 2)\n", median(press));
  printf("result_main_thread_ms: %.3f (limit 5)\n", median(result));
  return port.stored == 200 && port.archived == 200 ? 0 : 1;
}
