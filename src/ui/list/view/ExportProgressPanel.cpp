// The wait for messages written as files.
#include "ui/list/view/ExportProgressPanel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>

#include <algorithm>

namespace skylark {
namespace {

int clamped(qint64 value) { return int(std::clamp<qint64>(value, 0, 1 << 30)); }

}  // namespace

ExportProgressPanel::ExportProgressPanel() : ExportProgressPanel(titleText(), {}) {}

ExportProgressPanel::ExportProgressPanel(QString title, std::function<void()> cancel)
    : started_(KScheduler::shared().now()), title_(std::move(title)), cancel_(std::move(cancel)) {}

ExportProgressPanel::~ExportProgressPanel() = default;

QString ExportProgressPanel::titleText() { return QCoreApplication::translate("ExportProgressPanel", "Preparing Messages"); }

QString ExportProgressPanel::progressText(qint64 done, qint64 total) {
  const QLocale locale;
  return QCoreApplication::translate("ExportProgressPanel", "Writing messages for the drop: %1 of %2")
      .arg(locale.toString(done), locale.toString(total));
}

void ExportProgressPanel::progressed(qint64 done, qint64 total) { progressed(done, total, progressText(done, total)); }

void ExportProgressPanel::progressed(qint64 done, qint64 total, const QString& text) {
  if (total > 0 && done >= total) {
    dialog_.reset();
    return;
  }
  if (!dialog_) {
    if (KScheduler::shared().now() - started_ < kShowAfter) return;
    dialog_ = std::make_unique<QProgressDialog>();
    dialog_->setWindowTitle(title_);
    if (cancel_) {
      dialog_->setCancelButtonText(QCoreApplication::translate("ExportProgressPanel", "Cancel"));
      // The button hides the panel at once; the work hears it and ends with its own word.
      QObject::connect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(), [cancel = cancel_] { cancel(); });
    } else {
      dialog_->setCancelButton(nullptr);  // the target waits for the files: nothing to stop half way
    }
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog_->show();
  }
  dialog_->setRange(0, clamped(total));
  dialog_->setLabelText(text);
  dialog_->setValue(clamped(done));
}

void ExportProgressPanel::ended(const QString& text) {
  if (!dialog_ || dialog_->wasCanceled()) {
    dialog_.reset();
    return;
  }
  // The panel is the user's now: it says how the work ended until it is closed.
  QProgressDialog* panel = dialog_.release();
  QObject::disconnect(panel, &QProgressDialog::canceled, nullptr, nullptr);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setRange(0, 1);
  panel->setValue(1);
  panel->setLabelText(text);
  panel->setCancelButtonText(QCoreApplication::translate("ExportProgressPanel", "Close"));
  QObject::connect(panel, &QProgressDialog::canceled, panel, &QObject::deleteLater);
}

}  // namespace skylark
