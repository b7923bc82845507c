// Screen changes of the main window.
#include "app/window/ScreenWatcher.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "app/logic/ScreenFitting.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Refits the window when it moves to another screen or its screen's geometry or resolution
// changes. Signals lead to `handleScreenChanges`, which queues `fit` on the main queue. The
// watcher is a child of the window, which must not be null.
ScreenWatcher::ScreenWatcher(QWidget* window) : QObject(window), window_(window) {
  window->winId();  // the native window, so its screen can be followed
  if (QWindow* handle = window->windowHandle()) {
    connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
      watch(screen);
      handleScreenChanges();
    });
    watch(handle->screen());
  }
}

void ScreenWatcher::watch(QScreen* screen) {
  // Connections to the previous screen go first, or changes on a screen the window has left would
  // still trigger a refit.
  for (const QMetaObject::Connection& c : screenConnections_) disconnect(c);
  screenConnections_.clear();
  if (!screen) return;
  const auto changed = [this] { handleScreenChanges(); };
  screenConnections_ << connect(screen, &QScreen::geometryChanged, this, changed)
                     << connect(screen, &QScreen::availableGeometryChanged, this, changed)
                     << connect(screen, &QScreen::logicalDotsPerInchChanged, this, changed)
                     << connect(screen, &QScreen::physicalDotsPerInchChanged, this, changed);
}

void ScreenWatcher::handleScreenChanges() {
  // The watcher may be destroyed before the queued block runs; the block then finds a null pointer
  // and does nothing.
  QPointer<ScreenWatcher> self(this);
  MainQueue::shared()->async([self] {
    if (self) self->fit();
  });
}

void ScreenWatcher::fit() {
  if (!window_) return;
  QScreen* screen = window_->screen();
  if (!screen) return;
  const std::optional<QRect> frame = fittedWindowFrame(
      window_->geometry(), ScreenFit{screen->geometry(), screen->availableGeometry()}, window_->isFullScreen());
  // No frame means the window's geometry is left alone.
  if (frame) window_->setGeometry(*frame);
}

}  // namespace skylark
