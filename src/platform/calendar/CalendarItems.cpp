// Building and reading the calendar items with libical.
#include "platform/calendar/CalendarItems.h"

#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

namespace skylark {

namespace {

// Mail text as a property value: no carriage returns, no other control character but the line
// breaks and tabs the writer escapes.
QByteArray textOf(const QString& text, qsizetype limit = -1) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'\r') continue;
    // Line feeds and tabs stay: "a\r\nb" comes out as the three characters "a\nb".
    if (c.unicode() < 0x20 && c != u'\n' && c != u'\t') continue;
    out += c;
  }
  // The limit counts UTF-16 units after the filtering and before the encoding, so the bytes
  // returned can outnumber it. A negative limit means no cut.
  if (limit >= 0 && out.size() > limit) out.truncate(limit);
  return out.toUtf8();
}

// A link is one line of printable characters.
QByteArray linkOf(const QString& link) {
  QString out;
  for (const QChar c : link)
    if (c.unicode() > 0x20 && c.unicode() != 0x7f) out += c;
  return out.toUtf8();
}

// The 0 asks for a date with a time of day, not a whole-day date. Times are written in UTC to the
// second; milliseconds are lost.
icaltimetype timeOf(const QDateTime& when) {
  return icaltime_from_timet_with_zone(time_t(when.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

// A missing time gives an invalid QDateTime. A time that carries no zone is read as if it were
// UTC.
QDateTime dateOf(icaltimetype t) {
  if (icaltime_is_null_time(t)) return {};
  return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone())), QTimeZone::utc());
}

// The caller owns the component returned and must free it or add it to a parent. Each call makes a
// new UID, so building the same request twice gives two separate items.
icalcomponent* build(CalendarItems::Kind kind, const CalendarRequest& request, QString* uidOut) {
  const bool event = kind == CalendarItems::Kind::Event;
  icalcomponent* c = event ? icalcomponent_new_vevent() : icalcomponent_new_vtodo();
  const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (uidOut) *uidOut = uid;
  icalcomponent_add_property(c, icalproperty_new_uid(uid.toUtf8().constData()));
  icalcomponent_add_property(c, icalproperty_new_dtstamp(timeOf(QDateTime::currentDateTimeUtc())));
  icalcomponent_add_property(c, icalproperty_new_summary(textOf(request.subject).constData()));
  // Without a valid start the item starts now. A start of 12:00:00 gives an end, or a due time for
  // a task, of 12:10:00.
  const QDateTime start = request.start.isValid() ? request.start : QDateTime::currentDateTimeUtc();
  icalcomponent_add_property(c, icalproperty_new_dtstart(timeOf(start)));
  const QDateTime end = start.addSecs(CalendarItems::kLengthSeconds);
  icalcomponent_add_property(c, event ? icalproperty_new_dtend(timeOf(end)) : icalproperty_new_due(timeOf(end)));
  if (!request.notes.isEmpty()) icalcomponent_add_property(c, icalproperty_new_description(textOf(request.notes, CalendarItems::kMaxNotes).constData()));
  // The link is tested after it is cleaned, so one made only of spaces adds no URL property at
  // all.
  if (const QByteArray link = linkOf(request.link); !link.isEmpty()) icalcomponent_add_property(c, icalproperty_new_url(link.constData()));
  return c;
}

QByteArray textOfComponent(icalcomponent* c) {
  // The _r variant returns memory that the caller owns, hence the free() below once the bytes are
  // copied.
  char* text = icalcomponent_as_ical_string_r(c);
  QByteArray out(text ? text : "");
  free(text);
  return out;
}

// Looks at the first property of that kind only, and gives an empty string when there is none. The
// text belongs to the component, so it is copied into the QString before the component is freed.
QString propertyText(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  if (!p) return {};
  const char* v = nullptr;
  switch (kind) {
    case ICAL_UID_PROPERTY: v = icalproperty_get_uid(p); break;
    case ICAL_SUMMARY_PROPERTY: v = icalproperty_get_summary(p); break;
    case ICAL_DESCRIPTION_PROPERTY: v = icalproperty_get_description(p); break;
    case ICAL_URL_PROPERTY: v = icalproperty_get_url(p); break;
    default: break;
  }
  return QString::fromUtf8(v ? v : "");
}

}  // namespace

QByteArray CalendarItems::component(Kind kind, const CalendarRequest& request, QString* uid) {
  icalcomponent* c = build(kind, request, uid);
  QByteArray out = textOfComponent(c);
  icalcomponent_free(c);
  return out;
}

QByteArray CalendarItems::calendar(Kind kind, const CalendarRequest& request, QString* uid) {
  icalcomponent* cal = icalcomponent_new_vcalendar();
  icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal, icalproperty_new_prodid("-//Skylark//Calendar Items//EN"));
  // Adding the item hands its ownership to the calendar, so the single free of the calendar below
  // releases both.
  icalcomponent_add_component(cal, build(kind, request, uid));
  QByteArray out = textOfComponent(cal);
  icalcomponent_free(cal);
  return out;
}

// Returns with `ok` false when the text does not parse or holds neither an event nor a task. A
// property the item lacks leaves its field empty and does not clear `ok`.
CalendarItems::Read CalendarItems::read(QByteArrayView text) {
  Read r;
  // The parser wants a null-terminated string, which a view does not promise; the copy adds the
  // terminator.
  const QByteArray owned(text.data(), text.size());
  icalcomponent* root = icalparser_parse_string(owned.constData());
  if (!root) return r;
  icalcomponent* item = nullptr;
  const icalcomponent_kind kind = icalcomponent_isa(root);
  // A bare component is the item itself. Inside a calendar the first event wins, even when a task
  // stands before it; tasks are looked for only if there is no event.
  if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT) item = root;
  else if (!(item = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT))) item = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT);
  if (item) {
    r.ok = true;
    r.kind = icalcomponent_isa(item) == ICAL_VTODO_COMPONENT ? Kind::Task : Kind::Event;
    r.uid = propertyText(item, ICAL_UID_PROPERTY);
    r.summary = propertyText(item, ICAL_SUMMARY_PROPERTY);
    r.description = propertyText(item, ICAL_DESCRIPTION_PROPERTY);
    r.url = propertyText(item, ICAL_URL_PROPERTY);
    r.start = dateOf(icalcomponent_get_dtstart(item));
    r.end = dateOf(r.kind == Kind::Task ? icalcomponent_get_due(item) : icalcomponent_get_dtend(item));
  }
  // `item` is either the root or a part of it, so this one call frees everything, and only after
  // all fields are copied out.
  icalcomponent_free(root);
  return r;
}

}  // namespace skylark
