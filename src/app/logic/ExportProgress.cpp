// The console log as the progress of an export where no window shows it.
#include "app/logic/ExportProgress.h"

#include "core/LogSink.h"

namespace skylark {
namespace {

// Straight to the console sink: the controller's own info lines reach it only in a test run,
// and an export nobody sees must still leave its trace.
class LoggedExportProgress final : public ExportProgressView {
 public:
  void progressed(qint64, qint64, const QString& text) override {
    if (told_ || text.isEmpty()) return;
    told_ = true;
    SystemLog(kLogWordDebug, QStringLiteral("Export: %1").arg(text));
  }
  void ended(const QString& text, bool failed) override {
    if (!text.isEmpty()) SystemLog(failed ? kLogWordError : kLogWordDebug, QStringLiteral("Export: %1").arg(text));
  }

 private:
  bool told_ = false;
};

}  // namespace

std::unique_ptr<ExportProgressView> NoExportProgressWindow::begin(const QString&, std::function<void()>) {
  return std::make_unique<LoggedExportProgress>();
}

}  // namespace skylark
