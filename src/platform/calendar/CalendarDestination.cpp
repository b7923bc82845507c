// The two destinations of calendar items.
#include "platform/calendar/CalendarDestination.h"

#include <QDir>
#include <QSaveFile>

#include "platform/eds/EdsWorker.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

// Saves calendar items to one of two places. One path passes a bare component to the worker and
// forwards only its error to the caller. The other builds a whole calendar on a serial queue,
// writes it as a file, then moves to the main queue to open it and report. The UID made while
// building also names the file, so the text must be built before the path.
const QString kDomain = QStringLiteral("CalendarDestination");

}  // namespace

void EdsCalendar::save(CalendarItems::Kind kind, const CalendarRequest& request, Done done) {
  if (!worker_) return done(Error(EdsWorker::kDomain, EdsWorker::NotAvailable, QStringLiteral("The desktop's calendar is not available.")));
  const auto itemKind = kind == CalendarItems::Kind::Event ? EdsWorker::ItemKind::Event : EdsWorker::ItemKind::Task;
  worker_->saveCalendarItem(itemKind, CalendarItems::component(kind, request), [done](Error e, QString) { done(std::move(e)); });
}

IcsHandOver::IcsHandOver(QString folder, Open open)
    : folder_(std::move(folder)), open_(std::move(open)), queue_(SerialQueue::create(QStringLiteral("calendar items"))) {}

void IcsHandOver::save(CalendarItems::Kind kind, const CalendarRequest& request, Done done) {
  // The job copies the folder and the opener, so it never touches this object after it is queued.
  queue_->async([folder = folder_, open = open_, kind, request, done] {
    QString uid;
    const QByteArray text = CalendarItems::calendar(kind, request, &uid);
    // The file's name is ours (the item's new UID), never a text of the message.
    const QString path = QDir(folder).filePath(uid + QStringLiteral(".ics"));
    QSaveFile file(path);
    // The folder must exist before the file can open. Writing goes to a temporary file that
    // commit() renames, so a failure leaves no half-written .ics.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
      const Error e(kDomain, 1, QStringLiteral("The calendar file could not be written: %1").arg(file.errorString()));
      MainQueue::shared()->async([done, e] { done(e); });
      return;
    }
    MainQueue::shared()->async([open, path, done] {
      // A missing opener counts as a failed one; the written file stays in the folder either way.
      if (!open || !open(path)) return done(Error(kDomain, 2, QStringLiteral("No program opened the calendar file “%1”.").arg(path)));
      done(Error::none());
    });
  });
}

}  // namespace skylark
