// The import's view over a panel of the export's port.
#include "app/window/AppImportProgress.h"

namespace skylark {

namespace {

// Passes each call on unchanged. It owns the panel, so the panel lives as long as the import keeps
// this view; with a null panel the calls are dropped.
class PanelImportView final : public ImportProgressView {
 public:
  explicit PanelImportView(std::unique_ptr<ExportProgressView> panel) : panel_(std::move(panel)) {}
  void progressed(qint64 done, qint64 total, const QString& text) override {
    if (panel_) panel_->progressed(done, total, text);
  }
  void ended(const QString& text, bool failed) override {
    if (panel_) panel_->ended(text, failed);
  }

 private:
  std::unique_ptr<ExportProgressView> panel_;
};

}  // namespace

std::unique_ptr<ImportProgressView> AppImportProgress::begin(const QString& title, std::function<void()> cancel) {
  // Without a port the import still gets a view, from NoImportProgressWindow, and cancel is handed
  // on there too.
  if (!panels_) return NoImportProgressWindow().begin(title, std::move(cancel));
  return std::make_unique<PanelImportView>(panels_->begin(title, std::move(cancel)));
}

}  // namespace skylark
