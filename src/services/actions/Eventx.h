// "Create Calendar Event" and "Create Reminder": a message made into an event or a reminder in the
// user's calendar. The menu action, the plain operation (one message, its text or the selection,
// a date it names) and the rule operation (the service codes of a rule's "Send to") all end in the
// worker: the item is made off the main thread and saved in the desktop's calendar, or, without
// it, handed to the desktop as an .ics file (a rule never opens another program). The sound and the
// error alert come back on the main queue. The task applications of other systems cannot be
// reached from here: their installation checks answer no and their items are never offered.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "model/ModelServices.h"
#include "platform/calendar/CalendarItems.h"
#include "platform/foundation/Error.h"

namespace skylark {

class CalendarDestination;
class DispatchQueue;

class Eventx : public std::enable_shared_from_this<Eventx> {
 public:
  // The rule action "Send to"'s service codes.
  enum Service {
    kServiceCalendarEvent = 1,
    kServiceReminder = 2,
    kServiceThings = 3,
    kServiceOmniFocus = 4,
    kServiceTodoist = 5,
    kServiceEvernote = 6,
    kServiceNotes = 7,
    kServiceFantastical = 8,
    kServiceTaskPaper = 9,
    kServiceBusyCal = 10,
  };

  // An item of the menus, as data: the app's menus make their items from it.
  struct MenuItem {
    QString title;
    QString image;  // the picture's name in the image registry
    CalendarItems::Kind kind;
    int service;
  };
  static QList<MenuItem> menuItems();
  // Whether another system's task application is installed: never, here.
  static bool applicationInstalled(int service) { return false; }

  // What the user is told, on the main queue.
  struct Feedback {
    std::function<void()> saved;
    std::function<void(const QString& text)> failed;
  };

  // `calendar` is where items go (the data server's calendar or the .ics hand-over); rules save
  // only where it is silent.
  Eventx(std::shared_ptr<CalendarDestination> calendar, Feedback feedback);

  // The request for one message: its subject, the selection or else its text, the date the user
  // picked in it or else its date, and its link. Reads the message's text: never on the main thread.
  static CalendarRequest requestFor(const LightModelPtr& message, const QString& selection = {}, const QDateTime& dateLink = {});

  // The menu action: one item for each message. Returns at once.
  void createFromMessages(CalendarItems::Kind kind, QList<LightModelPtr> messages);
  // The plain operation of one message with what the reader gave (the selection, a date link).
  void createFromMessage(CalendarItems::Kind kind, LightModelPtr message, QString selection, QDateTime dateLink);
  // The rule operation: the service code of a rule's "Send to" for one message; `rule` names the
  // rule in what is logged (each rule's refusal once).
  void runRuleService(int service, const LightModelPtr& message, const QString& rule);

  // How many saves are under way (tests wait on it).
  int running() const;

 private:
  void save(CalendarItems::Kind kind, QList<LightModelPtr> messages, bool quiet, QString selection = {}, QDateTime dateLink = {});
  void logOnce(const QString& key, const QString& text);

  std::shared_ptr<CalendarDestination> calendar_;
  Feedback feedback_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  QSet<QString> logged_;
  int running_ = 0;
};

// The note service of other systems has no Linux client: never signed in, no items, no box.
class Evernotex {
 public:
  static bool isSignedIn() { return false; }
  static QList<Eventx::MenuItem> menuItems() { return {}; }
};

}  // namespace skylark
