// An import of old mail drawn in the drop's progress panel, where no settings sheet shows it: the
// panel comes when the import lasts, with Cancel, and ends with the summary.
#pragma once

#include <memory>

#include "app/logic/ExportProgress.h"
#include "backends/pop_local/ImportProgress.h"

namespace skylark {

class AppImportProgress final : public ImportProgressPort {
 public:
  explicit AppImportProgress(std::shared_ptr<ExportProgressPort> panels) : panels_(std::move(panels)) {}
  std::unique_ptr<ImportProgressView> begin(const QString& title, std::function<void()> cancel) override;

 private:
  std::shared_ptr<ExportProgressPort> panels_;
};

}  // namespace skylark
