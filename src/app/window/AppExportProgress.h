// Export as .eml's progress drawn in the drop's progress panel: the composition root gives it to
// the controller as its export progress port.
#pragma once

#include "app/logic/ExportProgress.h"

namespace skylark {

class AppExportProgress final : public ExportProgressPort {
 public:
  std::unique_ptr<ExportProgressView> begin(const QString& title, std::function<void()> cancel) override;
};

}  // namespace skylark
