/*
 * Chooses where calendar items go and builds the Eventx that saves them there, with a sound on
 * success and a sound and an alert on failure. The callbacks hold the controller's services weakly
 * and do without those that are gone.
 */
#include "app/root/CalendarBuilder.h"

#include <QCoreApplication>

#include "app/logic/Desktop.h"
#include "app/logic/Dialogs.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "platform/calendar/CalendarDestination.h"
#include "platform/eds/EdsWorker.h"
#include "services/actions/Eventx.h"

namespace skylark {

CalendarParts buildCalendar(const std::shared_ptr<EdsWorker>& eds, const std::shared_ptr<AppLogic>& logic) {
  CalendarParts parts;
  // Without a controller the ports are default ones and the feedback finds nothing to play or
  // show.
  const LogicPorts ports = logic ? logic->ports() : LogicPorts{};
  if (eds && EdsWorker::compiled()) {
    parts.destination = std::make_shared<EdsCalendar>(eds);
  } else {
    const QString tmp = logic ? logic->basexTmp() : QString();
    // When the desktop is gone the opener returns false, the same answer as for a file that could
    // not be opened.
    parts.destination = std::make_shared<IcsHandOver>(tmp, [desktop = std::weak_ptr<Desktop>(ports.desktop)](const QString& path) {
      const auto d = desktop.lock();
      return d && d->openFile(path);
    });
  }
  Eventx::Feedback feedback;
  feedback.saved = [sounds = std::weak_ptr<SoundPlayer>(ports.sounds)] {
    if (const auto s = sounds.lock()) s->playSound(QStringLiteral("Glass.wav"), std::nullopt);
  };
  // Sound and alert are looked up separately, so a missing player does not keep the message from
  // being shown.
  feedback.failed = [sounds = std::weak_ptr<SoundPlayer>(ports.sounds), dialogs = std::weak_ptr<Dialogs>(ports.dialogs)](const QString& text) {
    if (const auto s = sounds.lock()) s->playSound(QStringLiteral("error.wav"), std::nullopt);
    if (const auto d = dialogs.lock())
      d->runAlert({QCoreApplication::translate("MainMenu", "The calendar item could not be saved."), text, {QStringLiteral("OK")}, AlertSpec::Style::Warning});
  };
  parts.eventx = std::make_shared<Eventx>(parts.destination, std::move(feedback));
  return parts;
}

}  // namespace skylark
