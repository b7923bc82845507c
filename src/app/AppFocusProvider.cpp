// Where the focus is, read from Qt's active window.
#include "app/AppFocusProvider.h"

#include <QApplication>

namespace skylark {

int AppFocusProvider::keyWindowKind() const {
  const QWidget* active = QApplication::activeWindow();
  if (active && windows_ && active == windows_->mainWindow()) return kWindowMain;
  return kWindowOther;
}

}  // namespace skylark
