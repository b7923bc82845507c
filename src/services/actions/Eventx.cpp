// The calendar actions: the items made off the main thread, saved, and the user told.
#include "services/actions/Eventx.h"

#include "core/KScheduler.h"
#include "core/LogSink.h"
#include "model/LightModel.h"
#include "platform/calendar/CalendarDestination.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Each entry's kind is the one runRuleService chooses for the same service code, so menu and rule
// make the same sort of item.
QList<Eventx::MenuItem> Eventx::menuItems() {
  return {{QStringLiteral("Create Calendar Event"), QStringLiteral("calendar"), CalendarItems::Kind::Event, kServiceCalendarEvent},
          {QStringLiteral("Create Reminder"), QStringLiteral("reminder"), CalendarItems::Kind::Task, kServiceReminder}};
}

Eventx::Eventx(std::shared_ptr<CalendarDestination> calendar, Feedback feedback)
    : calendar_(std::move(calendar)), feedback_(std::move(feedback)), queue_(KScheduler::globalQueue(QueuePriority::Default)) {}

// A null message gives a default request. A selection of blanks alone counts as none and the
// message's text is used; any other selection is kept untrimmed.
CalendarRequest Eventx::requestFor(const LightModelPtr& message, const QString& selection, const QDateTime& dateLink) {
  CalendarRequest r;
  if (!message) return r;
  r.subject = message->subjectString();
  r.notes = selection.trimmed().isEmpty() ? message->plainTextBody() : selection;
  r.start = dateLink.isValid() ? dateLink : message->senderDate();
  r.link = message->urlformessage();
  return r;
}

int Eventx::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

// Check and insert share one lock, so two threads with the same key log one line. Keys are never
// removed, which makes it once for the life of the object.
void Eventx::logOnce(const QString& key, const QString& text) {
  {
    std::lock_guard lock(mutex_);
    if (logged_.contains(key)) return;
    logged_.insert(key);
  }
  SystemLog(kLogWordError, text);
}

void Eventx::createFromMessages(CalendarItems::Kind kind, QList<LightModelPtr> messages) { save(kind, std::move(messages), false); }

void Eventx::createFromMessage(CalendarItems::Kind kind, LightModelPtr message, QString selection, QDateTime dateLink) {
  save(kind, {std::move(message)}, false, std::move(selection), std::move(dateLink));
}

void Eventx::runRuleService(int service, const LightModelPtr& message, const QString& rule) {
  CalendarItems::Kind kind = CalendarItems::Kind::Task;
  switch (service) {
    case kServiceCalendarEvent: kind = CalendarItems::Kind::Event; break;
    case kServiceReminder: kind = CalendarItems::Kind::Task; break;
    // Another system's task application: its item goes to the desktop's task list instead.
    case kServiceThings:
    case kServiceOmniFocus:
    case kServiceTodoist:
    case kServiceTaskPaper:
      // The key holds the service code, not the rule: a second rule that sends to the same service
      // logs nothing more.
      logOnce(QStringLiteral("service %1").arg(service), QStringLiteral("Rule “%1”: Send to service %2 saves a reminder in the desktop's task list").arg(rule).arg(service));
      kind = CalendarItems::Kind::Task;
      break;
    case kServiceFantastical:
    case kServiceBusyCal:
      logOnce(QStringLiteral("service %1").arg(service), QStringLiteral("Rule “%1”: Send to service %2 saves an event in the desktop's calendar").arg(rule).arg(service));
      kind = CalendarItems::Kind::Event;
      break;
    default:
      logOnce(QStringLiteral("service %1").arg(service), QStringLiteral("Rule “%1”: Send to service %2 has nothing to send to here").arg(rule).arg(service));
      return;
  }
  // A rule never opens another program: without the desktop's calendar it does nothing.
  if (!calendar_ || !calendar_->silent()) {
    // Here the key holds the rule's name, so each rule reports the missing calendar once.
    logOnce(QStringLiteral("rule ") + rule, QStringLiteral("Rule “%1”: the desktop's calendar is not available; nothing was saved").arg(rule));
    return;
  }
  // The true makes the save quiet: neither feedback callback runs, though a failure is still
  // logged.
  save(kind, {message}, true);
}

void Eventx::save(CalendarItems::Kind kind, QList<LightModelPtr> messages, bool quiet, QString selection, QDateTime dateLink) {
  if (!calendar_ || messages.isEmpty()) return;
  {
    std::lock_guard lock(mutex_);
    // Counted before the work is queued, so running() already includes these items when the call
    // returns. Three messages add 3, and each answer takes 1 off.
    running_ += int(messages.size());
  }
  // The message's text is read and the item made on a worker; only the answer comes back.
  queue_->async([weak = weak_from_this(), kind, messages = std::move(messages), quiet, selection, dateLink] {
    // The object must be owned by a shared_ptr, or this lock yields null and nothing is saved. The
    // strong pointer keeps calendar_ alive through the loop, while the callbacks hold weak ones
    // and so do not prolong the object's life.
    const auto self = weak.lock();
    if (!self) return;
    for (const LightModelPtr& m : messages) {
      const CalendarRequest request = requestFor(m, selection, dateLink);
      self->calendar_->save(kind, request, [weak, quiet](Error e) {
        MainQueue::shared()->async([weak, quiet, e] {
          const auto s = weak.lock();
          if (!s) return;
          {
            // The lock ends before the feedback is called: a callback that asks running() takes
            // the same non-recursive mutex and would otherwise deadlock. It also sees this item as
            // finished.
            std::lock_guard lock(s->mutex_);
            --s->running_;
          }
          if (!e.ok()) {
            SystemLog(kLogWordError, QStringLiteral("Calendar item: %1").arg(e.description));
            if (!quiet && s->feedback_.failed) s->feedback_.failed(e.description);
          } else if (!quiet && s->feedback_.saved) {
            s->feedback_.saved();
          }
        });
      });
    }
  });
}

}  // namespace skylark
