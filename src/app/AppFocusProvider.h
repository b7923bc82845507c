// Where the focus is, read from Qt's active window: the main window or another one. The panes'
// message tables and the document windows answer once they exist.
#pragma once

#include <memory>

#include "app/AppWindowService.h"
#include "app/logic/FocusProvider.h"

namespace skylark {

class AppFocusProvider : public FocusProvider {
 public:
  explicit AppFocusProvider(std::shared_ptr<AppWindowService> windows) : windows_(std::move(windows)) {}

  int keyWindowKind() const override;
  int paneCode() const override { return kPaneNone; }
  Table focusedTable() const override { return Table::MessageList; }
  QList<std::shared_ptr<LightModel>> selectedMessages(Table, bool) const override { return {}; }
  std::optional<DocumentInfo> keyDocument() const override { return std::nullopt; }

 private:
  std::shared_ptr<AppWindowService> windows_;
};

}  // namespace skylark
