// Where the focus is, read from Qt's active window: the main window or another one. The panes'
// message tables and the document windows answer once they exist.
#pragma once

#include <functional>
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
  // The message list's selection, from the list once it is made; the other tables answer nothing yet.
  QList<std::shared_ptr<LightModel>> selectedMessages(Table table, bool threaded) const override {
    return table == Table::MessageList && listSelection_ ? listSelection_(threaded) : QList<std::shared_ptr<LightModel>>{};
  }
  void setListSelection(std::function<QList<std::shared_ptr<LightModel>>(bool threaded)> selection) {
    listSelection_ = std::move(selection);
  }
  std::optional<DocumentInfo> keyDocument() const override { return std::nullopt; }

 private:
  std::shared_ptr<AppWindowService> windows_;
  std::function<QList<std::shared_ptr<LightModel>>(bool threaded)> listSelection_;
};

}  // namespace skylark
