// The spam filter built for the program.
#include "app/root/SpamFilterBuilder.h"

#include <QDir>

#include "ops/HistorySpamMover.h"
#include "core/LogController.h"
#include "platform/foundation/DataFolder.h"
#include "scripting/BogofilterSpam.h"

namespace skylark {

SpamFilterParts buildSpamFilter(const std::shared_ptr<Operations>& history) {
  BogofilterSpam::Options options;
  // With the General folder at /data/General this gives /data/General/bogofilter. filePath only
  // joins the names and creates nothing on disk.
  options.wordListFolder = QDir(DataFolder::path(DataFolder::Subfolder::General)).filePath(QStringLiteral("bogofilter"));
  options.notice = [](const QString& text) { LogController::sharedcontroller().PostErrorString(text); };
  // The bridge gets the options by move; the mover works over the operation history passed in.
  return {BogofilterSpam::create(std::move(options)), std::make_shared<HistorySpamMover>(history)};
}

}  // namespace skylark
