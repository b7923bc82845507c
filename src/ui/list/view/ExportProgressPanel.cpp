// The wait for a drop's files.
#include "ui/list/view/ExportProgressPanel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>

#include <algorithm>

namespace skylark {

ExportProgressPanel::ExportProgressPanel() : started_(KScheduler::shared().now()) {}

ExportProgressPanel::~ExportProgressPanel() = default;

QString ExportProgressPanel::titleText() { return QCoreApplication::translate("ExportProgressPanel", "Preparing Messages"); }

QString ExportProgressPanel::progressText(qint64 done, qint64 total) {
  const QLocale locale;
  return QCoreApplication::translate("ExportProgressPanel", "Writing messages for the drop: %1 of %2")
      .arg(locale.toString(done), locale.toString(total));
}

void ExportProgressPanel::progressed(qint64 done, qint64 total) {
  if (done >= total) {
    dialog_.reset();
    return;
  }
  if (!dialog_) {
    if (KScheduler::shared().now() - started_ < kShowAfter) return;
    dialog_ = std::make_unique<QProgressDialog>();
    dialog_->setWindowTitle(titleText());
    dialog_->setCancelButton(nullptr);  // the target waits for the files: nothing to stop half way
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog_->setRange(0, int(std::min<qint64>(total, 1 << 30)));
    dialog_->show();
  }
  dialog_->setLabelText(progressText(done, total));
  dialog_->setValue(int(std::min<qint64>(done, 1 << 30)));
}

}  // namespace skylark
