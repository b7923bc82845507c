// Where a calendar item made from a message goes: the desktop's default calendar or task list
// (the data server's, saved on its worker and answered within its bound), or, without it, an
// .ics file in the program's Tmp folder handed to whatever calendar program opens such files.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "platform/calendar/CalendarItems.h"
#include "platform/foundation/Error.h"

namespace skylark {

class EdsWorker;
class SerialQueue;

class CalendarDestination {
 public:
  virtual ~CalendarDestination() = default;
  // `done` gets the outcome once, on a thread of the destination's (never the caller's stack).
  using Done = std::function<void(Error)>;
  virtual void save(CalendarItems::Kind kind, const CalendarRequest& request, Done done) = 0;
  // Whether a save stays inside the program's reach (the data server) rather than opening another
  // program: rules save only there.
  virtual bool silent() const = 0;
  virtual QString name() const = 0;
};

// The data server's default calendar (events) and task list (reminders).
class EdsCalendar final : public CalendarDestination {
 public:
  explicit EdsCalendar(std::shared_ptr<EdsWorker> worker) : worker_(std::move(worker)) {}
  void save(CalendarItems::Kind kind, const CalendarRequest& request, Done done) override;
  bool silent() const override { return true; }
  QString name() const override { return QStringLiteral("the desktop's calendar"); }

 private:
  std::shared_ptr<EdsWorker> worker_;
};

// An .ics file written (off the caller's thread) into `folder`, then opened through `open` on the
// main thread; `done` there too.
class IcsHandOver final : public CalendarDestination {
 public:
  using Open = std::function<bool(const QString& path)>;
  IcsHandOver(QString folder, Open open);
  void save(CalendarItems::Kind kind, const CalendarRequest& request, Done done) override;
  bool silent() const override { return false; }
  QString name() const override { return QStringLiteral("an .ics file opened by the desktop"); }

 private:
  QString folder_;
  Open open_;
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace skylark
