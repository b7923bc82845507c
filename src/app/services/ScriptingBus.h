// The program's end of the scripting interface: the bus service with its ports filled in. A
// script's Send shows the user what would go (the account, every recipient, the subject, each
// file's full path and size, the files refused and why) and only their "Send" hands it to the
// hand-over; "Open in Composer" opens it for them to finish; "Don't Send", or closing, drops it.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "app/logic/Dialogs.h"
#include "app/logic/ScriptedHandover.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "scripting/ScriptingService.h"
#include "send/ReplyRules.h"

namespace skylark {

class ScriptingBus final : public ScriptingHostPart {
 public:
  struct Ports {
    std::shared_ptr<Dialogs> dialogs;
    std::function<ReplyWorld()> world;
    std::function<QStringList()> selectedMessageUrls;
    QString dataFolder;
    QString busAddress;  // empty: the session bus
  };
  explicit ScriptingBus(Ports ports);
  ~ScriptingBus() override;

  Error listen(std::shared_ptr<ScriptedHandover> handover) override;

  // The question the user answers; its buttons in the order of SendChoice.
  static AlertSpec confirmation(const BusMessage& message, const QList<BusAttachment>& files, const QString& account);
  static ScriptedMessage scripted(const BusMessage& message);
  // The record's link as other programs open it (message:<Message-ID>, percent-encoded).
  static QString messageUrl(const QString& messageId);

 private:
  Ports ports_;
  std::unique_ptr<ScriptingService> service_;
};

}  // namespace skylark
