// The log as the progress of an export where no window shows it.
#include "app/logic/ExportProgress.h"

#include "core/LogController.h"

namespace skylark {
namespace {

class LoggedExportProgress final : public ExportProgressView {
 public:
  void progressed(qint64, qint64, const QString& text) override {
    if (told_ || text.isEmpty()) return;
    told_ = true;
    LogController::sharedcontroller().LogInfo(text, nullptr);
  }
  void ended(const QString& text, bool) override {
    if (!text.isEmpty()) LogController::sharedcontroller().LogInfo(text, nullptr);
  }

 private:
  bool told_ = false;
};

}  // namespace

std::unique_ptr<ExportProgressView> NoExportProgressWindow::begin(const QString&, std::function<void()>) {
  return std::make_unique<LoggedExportProgress>();
}

}  // namespace skylark
