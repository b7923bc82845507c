// The composition root's stage for calendar items: messages made into events and reminders, saved
// in the desktop's calendar through the data server's worker (the one the address store's desktop
// contacts use), or, in a build or on a desktop without it, handed over as an .ics file that the
// desktop opens. Made after the controller, whose Tmp folder, desktop, sounds and alerts it uses.
#pragma once

#include <memory>

namespace skylark {

class AppLogic;
class CalendarDestination;
class EdsWorker;
class Eventx;

struct CalendarParts {
  // Where the items go: the data server's calendar when the build has it, else the hand-over.
  std::shared_ptr<CalendarDestination> destination;
  std::shared_ptr<Eventx> eventx;
};

CalendarParts buildCalendar(const std::shared_ptr<EdsWorker>& eds, const std::shared_ptr<AppLogic>& logic);

}  // namespace skylark
