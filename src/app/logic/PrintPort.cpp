#include "app/logic/PrintPort.h"

#include "core/LogSink.h"
#include "model/LightModel.h"

namespace skylark {

void UnconnectedPrint::Populate(const std::shared_ptr<LightModel>& message) {
  SystemLog(kLogWordError, QStringLiteral("Print: no print view is connected; message %1 not printed")
                               .arg(message ? message->rowid() : 0));
}

void UnconnectedPrint::runPrint(const std::shared_ptr<void>&, const PrintSettings&, const QString&) {
  SystemLog(kLogWordError, QStringLiteral("Print: no print view is connected; the message was not printed"));
}

}  // namespace skylark
