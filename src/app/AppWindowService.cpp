// The window service on Qt Widgets.
#include "app/AppWindowService.h"

#include <QEvent>
#include <QTimer>

#include "app/logic/DocumentTypes.h"
#include "app/menus/MainMenuController.h"

namespace skylark {

namespace {

constexpr const char* kClosedProperty = "skylarkDocumentClosed";

// Tells a closed document window from an open one at once. A window deleted on close lives on,
// hidden, until the event loop deletes it: asked for its document meanwhile (the menu choosing
// the same window again), it would be raised and then vanish. A close the window accepted is
// followed by its hiding; a refused one (a question asked first) is not.
class ClosingWatch : public QObject {
 public:
  explicit ClosingWatch(QWidget* window) : QObject(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Close:
        closing_ = true;
        // Refused: still shown once the close has been handled.
        QTimer::singleShot(0, this, [this, window] {
          if (window->isVisible()) closing_ = false;
        });
        break;
      case QEvent::Hide:
        if (closing_) window->setProperty(kClosedProperty, true);
        break;
      case QEvent::Show:
        closing_ = false;
        window->setProperty(kClosedProperty, false);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  bool closing_ = false;
};

bool isOpen(const QPointer<KWindow>& window) { return window && !window->property(kClosedProperty).toBool(); }

}  // namespace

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

bool AppWindowService::applicationHidden() const { return main_ && main_->isMinimized(); }

Error AppWindowService::openDocument(const QString& typeId, const DocumentPayload& payload, quint64* id) {
  Error error(kSkylarkErrorDomain, 1, documentWindowMissingText(typeId));
  KWindow* window = maker_ ? maker_->makeDocument(typeId, payload, &error) : nullptr;
  if (!window) return error;
  const quint64 made = ++lastId_;
  documents_.append(Document{DocumentInfo{made, typeId, payload.message, payload.thread}, window});
  // The menus and keys tell a message window from the others by it.
  window->setProperty(MainMenuController::kDocumentTypeProperty, typeId);
  new ClosingWatch(window);
  window->show();
  window->raise();
  window->activateWindow();
  if (id) *id = made;
  return {};
}

QList<DocumentInfo> AppWindowService::documents() const {
  documents_.removeIf([](const Document& d) { return !isOpen(d.window); });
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
    if (d.info.id == id) return isOpen(d.window) ? d.window.data() : nullptr;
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
