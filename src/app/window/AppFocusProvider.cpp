// Where the focus is, read from Qt's active window.
#include "app/window/AppFocusProvider.h"

#include <QApplication>

#include "app/logic/DocumentTypes.h"
#include "composer/view/ComposerWindow.h"

namespace skylark {

// A missing active window, window service or preferences lookup, or any other window in front,
// ends in kWindowOther. The lookup is called anew each time, because the preferences window may be
// made later.
int AppFocusProvider::keyWindowKind() const {
  const QWidget* active = QApplication::activeWindow();
  if (active && windows_ && active == windows_->mainWindow()) return kWindowMain;
  if (active && preferencesWindow_ && active == preferencesWindow_()) return kWindowPreferences;
  return kWindowOther;
}

// Only typeId is filled in; the other fields keep their defaults.
std::optional<DocumentInfo> AppFocusProvider::keyDocument() const {
  if (!ComposerWindow::active()) return std::nullopt;
  DocumentInfo composer;
  composer.typeId = kDocumentTypeComposer;
  return composer;
}

// Until the composition root has called setListSelection this gives an empty list, as it does for
// any other table.
QList<std::shared_ptr<LightModel>> AppFocusProvider::selectedMessages(Table table, bool threaded) const {
  if (table != Table::MessageList || !listSelection_) return {};
  return listSelection_(threaded);
}

}  // namespace skylark
