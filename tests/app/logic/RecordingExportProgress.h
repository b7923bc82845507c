// The export progress port as the tests see it: every view the controller asked for, in order,
// with each step it was told and its end; a test may cancel a view as it is made.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "app/logic/ExportProgress.h"

namespace skylark::logictest {

struct HeardStep {
  qint64 done = 0, total = 0;
  QString text;
};

struct HeardView {
  QString title;
  bool cancellable = false;
  QList<HeardStep> steps;
  bool ended = false, failed = false, gone = false;
  QString end;
};

class RecordingExportProgress final : public ExportProgressPort {
 public:
  // Main thread, like the port.
  QList<std::shared_ptr<HeardView>> views;
  // Called as each view is made, with its index and its Cancel.
  std::function<void(int index, const std::function<void()>& cancel)> onBegin;

  std::unique_ptr<ExportProgressView> begin(const QString& title, std::function<void()> cancel) override {
    auto heard = std::make_shared<HeardView>();
    heard->title = title;
    heard->cancellable = bool(cancel);
    views << heard;
    if (onBegin) onBegin(int(views.size()) - 1, cancel);
    return std::make_unique<View>(heard);
  }

 private:
  class View final : public ExportProgressView {
   public:
    explicit View(std::shared_ptr<HeardView> heard) : heard_(std::move(heard)) {}
    ~View() override { heard_->gone = true; }
    void progressed(qint64 done, qint64 total, const QString& text) override {
      EXPECT_FALSE(heard_->ended) << "told after its end";
      heard_->steps << HeardStep{done, total, text};
    }
    void ended(const QString& text, bool failed) override {
      EXPECT_FALSE(heard_->ended) << "ended twice";
      heard_->ended = true;
      heard_->failed = failed;
      heard_->end = text;
    }

   private:
    std::shared_ptr<HeardView> heard_;
  };
};

}  // namespace skylark::logictest
