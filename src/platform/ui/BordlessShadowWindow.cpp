// The shadowed card window.
#include "platform/ui/BordlessShadowWindow.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {

// The one source of the card's geometry: the shadow's shape, the card view and the border all use
// it, so they line up. The margin of kInset on each side is the room the shadow is drawn in.
QRectF cardRect(QSizeF size) {
  using W = BordlessShadowWindow;
  return QRectF(W::kInset, W::kInset, size.width() - 2 * W::kInset, size.height() - 2 * W::kInset);
}

}  // namespace

BordlessShadowWindow::BordlessShadowWindow(const QRectF& contentRect, QWidget* parent)
    : KWindow(contentRect, parent, Qt::Window | Qt::FramelessWindowHint) {
  // Asked once and kept, because the window's attributes here and the wrapper's painting in
  // setContentView must agree.
  translucent_ = KWindow::translucencyAvailable();
  setAttribute(Qt::WA_TranslucentBackground, translucent_);
  setAutoFillBackground(!translucent_);
}

void BordlessShadowWindow::setContentView(KView* view) {
  const QSizeF size(width(), height());
  auto* wrapper = new KView(QRectF(QPointF(0, 0), size));
  // Local copies for the drawing block, which runs at later paints and so must not refer to this
  // function's variables.
  const bool translucent = translucent_;
  const QColor opaqueBackground = palette().color(QPalette::Window);
  // The wrapper paints the card's shadow (the card itself covers the rest).
  wrapper->setDrawingBlock([translucent, opaqueBackground](KView& v, KCanvas& canvas, const QRectF&) {
    if (!translucent) {
      canvas.setFillColor(opaqueBackground);
      canvas.fillRect(v.bounds());
    }
    // Save and restore confine the shadow to this one fill; otherwise it would apply to whatever
    // is drawn next on the canvas.
    canvas.save();
    KShadow shadow;
    shadow.offset = QPointF(0, kShadowOffsetY);
    shadow.blurRadius = kShadowRadius;
    shadow.color = KColor::withAlpha(KColor::black(), float(kShadowAlpha));
    canvas.setShadow(shadow);
    canvas.setFillColor(KColor::white());
    canvas.fill(KPath::roundedRect(cardRect(v.bounds().size()), kCornerRadius, kCornerRadius));
    canvas.restore();
  });
  card_ = view;
  if (view) {
    view->setFrame(cardRect(size));
    view->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
    wrapper->addSubview(view);
  }
  // The hairline border lies over the card and lets the mouse through.
  border_ = new KView(cardRect(size));
  border_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  border_->setAttribute(Qt::WA_TransparentForMouseEvents);
  border_->setDrawingBlock([](KView& v, KCanvas& canvas, const QRectF&) {
    // A stroke is centred on its path. Moving the path in by half the line width keeps the whole
    // line inside the view, where the outer half would otherwise be cut off.
    KPath ring = KPath::roundedRect(v.bounds().adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2,
                                                        -kBorderWidth / 2),
                                    kCornerRadius, kCornerRadius);
    ring.setLineWidth(kBorderWidth);
    canvas.setStrokeColor(KColor::darkGray());
    canvas.stroke(ring);
  });
  wrapper->addSubview(border_);
  // The base class is named explicitly, as a plain call would enter this function again.
  KWindow::setContentView(wrapper);
  clipCard();
}

void BordlessShadowWindow::clipCard() {
  // The mask is in the card's own coordinates and fixed to its present size, so it has to be
  // rebuilt after every resize. There is nothing to clip before a card is set or when it was set
  // to null.
  if (!card_) return;
  QPainterPath p;
  p.addRoundedRect(QRectF(0, 0, card_->width(), card_->height()), kCornerRadius, kCornerRadius);
  card_->setMask(QRegion(p.toFillPolygon().toPolygon()));
}

void BordlessShadowWindow::resizeEvent(QResizeEvent* event) {
  KWindow::resizeEvent(event);
  // The clip reads the card's size, so it follows the base class's handling of the event.
  clipCard();
}

void BordlessShadowWindow::mousePressEvent(QMouseEvent* event) {
  // Movable by dragging its background.
  if (event->button() == Qt::LeftButton) {
    // The window system carries out the move. The handle is null until a native window exists; the
    // press is accepted either way.
    if (QWindow* w = windowHandle()) w->startSystemMove();
    event->accept();
    return;
  }
  KWindow::mousePressEvent(event);
}

}  // namespace skylark
