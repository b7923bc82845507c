// Where the focus is, read from Qt's active window: the main window or another one. The message
// list answers with its selection; the conversation pane, reader windows and document windows
// have no selection of their own here, so the controller falls back to the list's.
#pragma once

#include <functional>

class QWidget;
#include <memory>

#include "app/window/AppWindowService.h"
#include "app/logic/FocusProvider.h"

namespace skylark {

class AppFocusProvider : public FocusProvider {
 public:
  explicit AppFocusProvider(std::shared_ptr<AppWindowService> windows) : windows_(std::move(windows)) {}

  int keyWindowKind() const override;
  int paneCode() const override { return kPaneNone; }
  Table focusedTable() const override { return Table::MessageList; }
  QList<std::shared_ptr<LightModel>> selectedMessages(Table table, bool threaded) const override;
  // The message list's selection, conversations expanded when `threaded`; set by the composition
  // root once the list exists.
  using ListSelection = std::function<QList<std::shared_ptr<LightModel>>(bool threaded)>;
  void setListSelection(ListSelection selection) { listSelection_ = std::move(selection); }
  // The preferences window once it exists; set by the composition root.
  using WindowLookup = std::function<const QWidget*()>;
  void setPreferencesWindow(WindowLookup lookup) { preferencesWindow_ = std::move(lookup); }
  // The composer the keys go to (Find in Messages searches its text); no other document yet.
  std::optional<DocumentInfo> keyDocument() const override;

 private:
  std::shared_ptr<AppWindowService> windows_;
  ListSelection listSelection_;
  WindowLookup preferencesWindow_;
};

}  // namespace skylark
