// The small window shown while a drop target waits for dragged messages to be written as files:
// it comes only when the wait lasts (half a second on the scheduler's clock), says how many of
// how many are written, offers nothing to press, and goes when the wait ends.
#pragma once

#include <QString>

#include <chrono>
#include <memory>

#include "platform/ui/KScheduler.h"
#include "ui/list/view/MessageListTransfer.h"

class QProgressDialog;

namespace skylark {

class ExportProgressPanel final : public ExportWait {
 public:
  static constexpr std::chrono::milliseconds kShowAfter{500};

  ExportProgressPanel();
  ~ExportProgressPanel() override;

  void progressed(qint64 done, qint64 total) override;

  static QString titleText();
  static QString progressText(qint64 done, qint64 total);
  // Null until shown.
  QProgressDialog* dialog() const { return dialog_.get(); }

 private:
  KScheduler::Duration started_;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace skylark
