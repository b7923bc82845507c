// Where the focus is, read from Qt's active window.
#include "app/AppFocusProvider.h"

#include <QApplication>

namespace skylark {

// The checks compare pointers, main window first; with no active window, or one that matches
// neither, the answer is kWindowOther.
int AppFocusProvider::keyWindowKind() const {
  const QWidget* active = QApplication::activeWindow();
  if (active && windows_ && active == windows_->mainWindow()) return kWindowMain;
  if (active && preferencesWindow_ && active == preferencesWindow_()) return kWindowPreferences;
  return kWindowOther;
}

// An empty list comes back for other tables and while no selection callback is set.
QList<std::shared_ptr<LightModel>> AppFocusProvider::selectedMessages(Table table, bool threaded) const {
  if (table != Table::MessageList || !listSelection_) return {};
  return listSelection_(threaded);
}

}  // namespace skylark
