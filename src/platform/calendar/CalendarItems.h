// Calendar items made from a message, written with libical: an event (VEVENT) or a reminder
// (VTODO) with the message's subject, its text or the selection as the notes, a start (a date the
// message names, else its date), an end or due time 600 s later, the message's link as the URL and
// a new UID. Every text comes from mail: carriage returns go, the rest is escaped by the writer,
// so no subject can end the item or add a line to it. Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace skylark {

struct CalendarRequest {
  QString subject;
  QString notes;     // the message's text, or the selection
  QDateTime start;   // the date found in the message, or the message's date
  QString link;      // the link back to the message
};

class CalendarItems {
 public:
  enum class Kind { Event, Task };
  static constexpr int kLengthSeconds = 600;
  // The longest notes kept (the message's text beyond it is cut).
  static constexpr qsizetype kMaxNotes = 64 * 1024;

  // The component alone (BEGIN:VEVENT … END:VEVENT), as the data server takes it; `uid` gets the
  // UID it was given.
  static QByteArray component(Kind kind, const CalendarRequest& request, QString* uid = nullptr);
  // A VCALENDAR holding it, as an .ics file is.
  static QByteArray calendar(Kind kind, const CalendarRequest& request, QString* uid = nullptr);

  // What an item says, read back from iCalendar text (a component or a calendar holding one).
  struct Read {
    bool ok = false;
    Kind kind = Kind::Event;
    QString uid, summary, description, url;
    QDateTime start, end;  // for a task, its due time as the end
  };
  static Read read(QByteArrayView text);
};

}  // namespace skylark
