// The logger's usage events: the conditions under which one reaches the tracker, the session
// length, and the start-up report run once per launch.
#include <QThread>

#include "core/Const.h"
#include "core/Info.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Checked on the calling thread before anything is queued. The queued blocks look at the tracker
// again, because it can be stopped or removed before they run.
bool LogController::trackingAllowed() const {
  return prefs_->useLogData() && tracker() && trackerEnabled_;
}

// A repeated call does nothing while the tracker is running. Consent is not asked here;
// trackingAllowed() checks it for each event.
void LogController::StartTracker() {
  if (!Const::sharedConst().track() || !trackerEnabled_) return;
  if (auto t = tracker(); t && !t->isRunning()) t->start();
}

void LogController::StopTracker() {
  if (!Const::sharedConst().track()) return;
  // The session event goes first, while tracker_ still holds the tracker that sendEvent needs.
  TrackEvent(QStringLiteral("Session"),
             QString::number(SessionMinutesComponent(dateStart_, QDateTime::currentDateTime())));
  const auto t = tracker_.get();
  // The slot is emptied before stop(), so new events find no tracker while it shuts down; the
  // local pointer keeps it alive until then. A later StartTracker finds nothing to start.
  tracker_.set(nullptr);
  if (t) t->stop();
}

void LogController::FirstTrackerLog(const QString&) {
  if (!prefs_->useLogData() || !Const::sharedConst().track()) return;
  const auto accountFacts = setup_.accountFacts;
  // The task sleeps, so it runs on a background queue, where accountFacts is also called and must
  // be usable. With four steps it lasts at least 1 + 4 = 5 seconds, and the logger must live that
  // long.
  ConcurrentQueue::global(QueuePriority::Background)->async([this, accountFacts] {
    QThread::sleep(1);
    const QList<UsageAccountFacts> accounts = accountFacts ? accountFacts() : QList<UsageAccountFacts>();
    for (const UsageReportStep& step : StartupReportSteps(Info::sharedInfo(), *prefs_, accounts)) {
      for (const auto& [action, label] : step.events) TrackEventVersionAction(action, label);
      QThread::sleep(1);
    }
  });
}

// The text is captured by value because the block may run after the caller has returned.
void LogController::TrackLog(const QString& text, qint64) {
  if (!trackingAllowed()) return;
  MainQueue::shared()->runOrPost([this, text] {
    try {
      auto t = tracker();
      if (!t || !t->isRunning()) return;
      if (const Error error = t->trackPageView(text)) SystemLog(kLogWordError, error.description);
    } catch (...) {
      // A tracker fault must never reach the code that reported the event.
    }
  });
}

void LogController::sendEvent(const QString& category, const QString& action, const std::optional<QString>& label) {
  if (!trackingAllowed()) return;
  MainQueue::shared()->runOrPost([this, category, action, label] {
    try {
      // Repeated inside the block, since the switch may have been turned off between queueing and
      // running.
      if (!trackerEnabled_) return;
      auto t = tracker();
      if (!t || !t->isRunning()) return;
      // A missing label and an empty one differ: without a label the shorter command is sent, with
      // an empty label the whole event is dropped.
      if (category.isEmpty() || action.isEmpty() || (label && label->isEmpty())) return;
      const QString command = label ? TrackEventCommand(*t, category, action, *label)
                                    : TrackEventCommand(*t, category, action);
      if (const Error error = t->runCommand(command)) {
        SystemLog(kLogWordError, error.description);
      } else if (!label && Const::sharedConst().test()) {
        SystemLog(kLogWordDebug, QStringLiteral("TrackEvent ") + command);
      }
    } catch (...) {
    }
  });
}

void LogController::TrackEvent(const QString& category, const QString& action) {
  sendEvent(category, action, std::nullopt);
}

void LogController::TrackEvent(const QString& category, const QString& action, const QString& label) {
  sendEvent(category, action, label);
}

// The program's version is the event's category. For version "2.1",
// TrackEventVersionActionKey("Save") sends category "2.1", action "Key" and label "Save"; an empty
// name sends nothing.
void LogController::TrackEventVersionAction(const QString& action, const QString& label) {
  TrackEvent(Info::sharedInfo().appVersion(), action, label);
}

void LogController::TrackEventVersionActionInteraction(const QString& name) {
  TrackEventVersionAction(QStringLiteral("Interaction"), name);
}

void LogController::TrackEventVersionActionPreference(const QString& name) {
  TrackEventVersionAction(QStringLiteral("Preference"), name);
}

void LogController::TrackEventVersionActionAccount(const QString& name) {
  TrackEventVersionAction(QStringLiteral("Account"), name);
}

void LogController::TrackEventVersionActionKey(const QString& name) {
  TrackEventVersionAction(QStringLiteral("Key"), name);
}

}  // namespace skylark
