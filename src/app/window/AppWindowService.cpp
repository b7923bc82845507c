// The window service on Qt Widgets.
#include "app/window/AppWindowService.h"

#include "app/logic/DocumentTypes.h"
#include "app/menus/MainMenuController.h"

namespace skylark {

// main_ is a QPointer, so this does nothing both before a main window is set and after that window
// has been destroyed.
void AppWindowService::showMainWindow() {
  if (!main_) return;
  main_->show();
  main_->raise();
  main_->activateWindow();
}

void AppWindowService::hideMainWindow() {
  if (main_) main_->hide();
}

void AppWindowService::raiseMainWindow() {
  if (main_) main_->raise();
}

// Goes by the minimised state of the window, not by its visibility; with no main window the answer
// is false.
bool AppWindowService::applicationHidden() const { return main_ && main_->isMinimized(); }

Error AppWindowService::openDocument(const QString& typeId, const DocumentPayload& payload, quint64* id) {
  // Filled in beforehand, so a service without a maker, or a maker that returns null and leaves
  // the error alone, still gives the caller a text to show.
  Error error(kSkylarkErrorDomain, 1, documentWindowMissingText(typeId));
  KWindow* window = maker_ ? maker_->makeDocument(typeId, payload, &error) : nullptr;
  if (!window) return error;
  // Counted only once the window exists, so a refused type uses up no id. The first document gets
  // 1, and ids are not reused after a close.
  const quint64 made = ++lastId_;
  documents_.append(Document{DocumentInfo{made, typeId, payload.message, payload.thread}, window});
  // The menus and keys tell a message window from the others by it.
  window->setProperty(MainMenuController::kDocumentTypeProperty, typeId);
  // Shown after it is listed and tagged, so code that runs during the showing already finds the
  // document and its type.
  window->show();
  window->raise();
  window->activateWindow();
  if (id) *id = made;
  return {};
}

QList<DocumentInfo> AppWindowService::documents() const {
  // A destroyed window leaves a null QPointer behind; such entries are dropped here, which is why
  // the list is mutable.
  documents_.removeIf([](const Document& d) { return !d.window; });
  QList<DocumentInfo> out;
  out.reserve(documents_.size());
  for (const Document& d : documents_) out.append(d.info);
  return out;
}

KWindow* AppWindowService::windowFor(const WindowRef& window) const {
  switch (window.kind) {
    case WindowRef::Kind::Main: return main_;
    case WindowRef::Kind::Preferences: return preferences_ ? preferences_() : nullptr;
    case WindowRef::Kind::Document: return documentWindow(window.document);
  }
  return nullptr;
}

KWindow* AppWindowService::documentWindow(quint64 id) const {
  for (const Document& d : documents_) {
    // May still be null for a matching id, as a closed window's entry stays until documents()
    // runs; callers test the pointer.
    if (d.info.id == id) return d.window.data();
  }
  return nullptr;
}

void AppWindowService::raiseDocument(quint64 id) {
  if (KWindow* window = documentWindow(id)) window->makeKeyAndOrderFront();
}

void AppWindowService::closeDocument(quint64 id) {
  // Closed as the user would close it: the window's own close handling runs.
  if (KWindow* window = documentWindow(id)) window->close();
}

void AppWindowService::searchDocument(quint64 id) {
  KWindow* window = documentWindow(id);
  if (window && maker_) maker_->search(window);
}

}  // namespace skylark
