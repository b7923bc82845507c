// The kit's window.
#include "platform/ui/KWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <QtGui/qtguiglobal.h>

#include <algorithm>
#include <cmath>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <dlfcn.h>
#include <xcb/xcb.h>
#define SKYLARK_HAVE_XCB_HEADERS 1
#endif

#include "platform/ui/KView.h"

namespace skylark {

namespace {

QPointer<KWindow>& lastMain() {
  static QPointer<KWindow> window;
  return window;
}

int toPixels(double points) { return int(std::clamp(std::round(points), 0.0, double(QWIDGETSIZE_MAX))); }

}  // namespace

KWindow::KWindow(const QRectF& contentRect, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
  content_ = new KView(QRectF(QPointF(0, 0), contentRect.size()), this);
  content_->show();
  resize(toPixels(contentRect.width()), toPixels(contentRect.height()));
  if (!contentRect.topLeft().isNull()) move(contentRect.topLeft().toPoint());
  placeContent();
}

KWindow::~KWindow() = default;

void KWindow::setContentView(KView* view) {
  if (view == content_) return;
  delete content_;
  content_ = view;
  if (!view) return;
  view->setParent(this);
  placeContent();
  view->show();
}

void KWindow::setMenuBar(QWidget* bar) {
  if (bar == menuBar_) return;
  delete menuBar_.data();
  menuBar_ = bar;
  if (bar) {
    bar->setParent(this);
    bar->show();
  }
  placeContent();
}

void KWindow::placeContent() {
  const int barHeight = menuBar_ ? menuBar_->sizeHint().height() : 0;
  if (menuBar_) menuBar_->setGeometry(0, 0, width(), barHeight);
  if (content_) content_->setFrame(QRectF(0, barHeight, width(), std::max(0, height() - barHeight)));
}

QRectF KWindow::frame() const { return QRectF(geometry()); }

void KWindow::setFrame(const QRectF& frame, bool display) {
  const QSize min = minimumSize();
  const double maxWidth = availableScreenWidth();
  double w = std::max(frame.width(), double(min.width()));
  if (maxWidth > 0) w = std::min(w, std::max(maxWidth, double(min.width())));
  const double h = std::max(frame.height(), double(min.height()));
  // frame() is the client geometry, move() places the decorated frame: offset by the decoration.
  if (frame.topLeft() != QPointF(geometry().topLeft())) move(frame.topLeft().toPoint() - (geometry().topLeft() - pos()));
  resize(toPixels(w), toPixels(h));
  if (display) update();
}

QSizeF KWindow::minSize() const { return QSizeF(minimumSize()); }

void KWindow::setMinSize(QSizeF size) {
  // A fixed-size window (minimum = maximum) keeps its size: its minimum is not ours to change.
  if (minimumSize() == maximumSize()) return;
  const QSize pixels(toPixels(size.width()), toPixels(size.height()));
  // Each change is a round trip to the window system; layout passes set the same size often.
  if (pixels != minimumSize()) setMinimumSize(pixels);
}

double KWindow::availableScreenWidth() const {
  const QScreen* s = screen();
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry().width() : 0;
}

QPointF KWindow::midpoint() const {
  const QRectF f = frame();
  return QPointF(f.x() + f.width() / 2, f.y() + f.height() / 2);
}

void KWindow::setMidpoint(QPointF centre) {
  const QRectF f = frame();
  setFrame(QRectF(centre.x() - f.width() / 2, centre.y() - f.height() / 2, f.width(), f.height()), true);
}

void KWindow::makeKeyAndOrderFront() {
  show();
  raise();
  activateWindow();
}

bool KWindow::applicationIsActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

KWindow* KWindow::mainWindow() {
  if (auto* active = qobject_cast<KWindow*>(QApplication::activeWindow())) return active;
  KWindow* last = lastMain();
  return last && last->isVisible() ? last : nullptr;
}

void KWindow::toggleFullScreen() {
  if (isFullScreen())
    showNormal();
  else
    showFullScreen();
}

bool KWindow::translucencyAvailable() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
#ifdef SKYLARK_HAVE_XCB_HEADERS
  // The X11 platform plug-in has libxcb loaded; a compositor owns the _NET_WM_CM_S<n> selection.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t*, uint8_t, uint16_t, const char*);
  using InternReply = xcb_intern_atom_reply_t* (*)(xcb_connection_t*, xcb_intern_atom_cookie_t, xcb_generic_error_t**);
  using Owner = xcb_get_selection_owner_cookie_t (*)(xcb_connection_t*, xcb_atom_t);
  using OwnerReply = xcb_get_selection_owner_reply_t* (*)(xcb_connection_t*, xcb_get_selection_owner_cookie_t,
                                                          xcb_generic_error_t**);
  auto internAtom = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "xcb_intern_atom"));
  auto internReply = reinterpret_cast<InternReply>(dlsym(RTLD_DEFAULT, "xcb_intern_atom_reply"));
  auto owner = reinterpret_cast<Owner>(dlsym(RTLD_DEFAULT, "xcb_get_selection_owner"));
  auto ownerReply = reinterpret_cast<OwnerReply>(dlsym(RTLD_DEFAULT, "xcb_get_selection_owner_reply"));
  if (!internAtom || !internReply || !owner || !ownerReply) return false;
  xcb_connection_t* c = x11->connection();
  const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
  xcb_intern_atom_reply_t* atom = internReply(c, internAtom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
  if (!atom) return false;
  xcb_get_selection_owner_reply_t* reply = ownerReply(c, owner(c, atom->atom), nullptr);
  const bool composited = reply && reply->owner != 0;
  free(reply);
  free(atom);
  return composited;
#else
  return false;
#endif
}

void KWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
  emit didResize();
}

void KWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (isActiveWindow()) {
    lastMain() = this;
    emit didBecomeKey();
  } else {
    emit didResignKey();
  }
}

bool KWindow::event(QEvent* event) {
  // Qt reports a new screen to the widget with this event; the ratio may have come with it.
  if (event->type() == QEvent::ScreenChangeInternal) checkRatio();
  return QWidget::event(event);
}

void KWindow::checkRatio() {
  const double ratio = devicePixelRatioF();
  if (ratio == lastRatio_) return;
  lastRatio_ = ratio;
  emit backingScaleChanged(ratio);
}

void KWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!lastMain()) lastMain() = this;
  lastRatio_ = devicePixelRatioF();
  watchScreen();
}

void KWindow::watchScreen() {
  QWindow* handle = windowHandle();
  if (!handle || screenConnection_) return;
  screenConnection_ = connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
    emit screenChanged();
    emit colorProfileChanged();
    watchRatioOf(screen);
    checkRatio();
  });
  watchRatioOf(handle->screen());
}

void KWindow::watchRatioOf(QScreen* screen) {
  disconnect(ratioConnection_);
  if (screen) ratioConnection_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { checkRatio(); });
}

}  // namespace skylark
