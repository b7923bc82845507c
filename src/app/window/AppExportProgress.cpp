// Each step of an export as one progress panel, asked again once the panel's delay has passed so
// that a step with no news in between (the server's answer) shows it too.
#include "app/window/AppExportProgress.h"

#include <utility>

#include "platform/ui/KScheduler.h"
#include "ui/list/view/ExportProgressPanel.h"

namespace skylark {
namespace {

struct PanelState {
  PanelState(const QString& title, std::function<void()> cancel) : panel(title, std::move(cancel)) {}
  ExportProgressPanel panel;
  qint64 done = 0, total = 0;
  QString text;
};

class PanelView final : public ExportProgressView {
 public:
  PanelView(const QString& title, std::function<void()> cancel) : state_(std::make_shared<PanelState>(title, std::move(cancel))) {}

  void progressed(qint64 done, qint64 total, const QString& text) override {
    state_->done = done;
    state_->total = total;
    state_->text = text;
    state_->panel.progressed(done, total, text);
    if (std::exchange(asked_, true)) return;
    std::weak_ptr<PanelState> weak = state_;
    KScheduler::shared().after(ExportProgressPanel::kShowAfter, KScheduler::mainQueue(), [weak] {
      if (const auto s = weak.lock()) s->panel.progressed(s->done, s->total, s->text);
    });
  }
  void ended(const QString& text, bool) override { state_->panel.ended(text); }

 private:
  std::shared_ptr<PanelState> state_;
  bool asked_ = false;
};

}  // namespace

std::unique_ptr<ExportProgressView> AppExportProgress::begin(const QString& title, std::function<void()> cancel) {
  return std::make_unique<PanelView>(title, std::move(cancel));
}

}  // namespace skylark
