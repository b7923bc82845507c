// The kit's push button: cell state, click tracking, actions and the platform's own look.
#include "platform/ui/KButton.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KResponder.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

const KImage& KButtonCell::imageToShow() const {
  if (alternate_.isNull()) return image_;
  switch (type_) {
    case KButtonType::momentaryChange:
      return highlighted_ ? alternate_ : image_;
    case KButtonType::toggle:
      return state_ == kOnState ? alternate_ : image_;
    default:
      return image_;
  }
}

QRectF KButtonCell::imageRect(const QRectF& frame, const KImage& image) const {
  QSizeF s = image.size();
  if (s.isEmpty()) return {};
  switch (scaling_) {
    case KImageScaling::axesIndependently:
      return frame;
    case KImageScaling::none:
      break;
    case KImageScaling::proportionallyDown:
    case KImageScaling::proportionallyUpOrDown: {
      const double k = std::min(frame.width() / s.width(), frame.height() / s.height());
      if (scaling_ == KImageScaling::proportionallyUpOrDown || k < 1) s *= k;
      break;
    }
  }
  return QRectF(frame.x() + (frame.width() - s.width()) / 2, frame.y() + (frame.height() - s.height()) / 2,
                s.width(), s.height());
}

KButton::KButton(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  cell_.setEnabled(isEnabled());
}

KButton::~KButton() = default;

void KButton::setTitle(const QString& title) {
  cell_.setTitle(title);
  setNeedsDisplay();
}

void KButton::setImage(const KImage& image) {
  cell_.setImage(image);
  setNeedsDisplay();
}

void KButton::setAlternateImage(const KImage& image) {
  cell_.setAlternateImage(image);
  setNeedsDisplay();
}

void KButton::setState(int state) {
  cell_.setState(state);
  setNeedsDisplay();
}

void KButton::setHighlighted(bool highlighted) {
  if (cell_.isHighlighted() == highlighted) return;
  cell_.setHighlighted(highlighted);
  setNeedsDisplay();
}

void KButton::setBordered(bool bordered) {
  cell_.setBordered(bordered);
  setNeedsDisplay();
}

void KButton::setImageScaling(KImageScaling scaling) {
  cell_.setImageScaling(scaling);
  setNeedsDisplay();
}

void KButton::setTarget(QObject* target) { target_.set(target); }

void KButton::setTarget(std::shared_ptr<KActionTarget> target) { target_.set(std::move(target)); }

bool KButton::sendAction(const QByteArray& selector) {
  return !selector.isEmpty() && target_.send(selector, this, window());
}

bool KButton::sendAction() {
  if (block_) {
    block_(this);
    return true;
  }
  return sendAction(action_);
}

void KButton::flipStateForType() {
  const KButtonType t = cell_.buttonType();
  if (t != KButtonType::toggle && t != KButtonType::pushOnPushOff) return;
  setState(cell_.state() == kOnState ? kOffState : kOnState);
}

void KButton::performClick() {
  if (!isEnabled()) return;
  flipStateForType();
  sendAction();
}

void KButton::clicked() {
  flipStateForType();
  sendAction();
}

void KButton::setCellDrawer(CellDrawer drawer) {
  drawer_ = std::move(drawer);
  setNeedsDisplay();
}

void KButton::setAcceptsFirstResponder(bool accepts) { KResponderChain::setAcceptsFirstResponder(this, accepts); }

bool KButton::acceptsFirstResponder() const { return KResponderChain::acceptsFirstResponder(this); }

void KButton::drawRect(KCanvas& canvas, const QRectF&) {
  if (drawer_) {
    drawer_(canvas, bounds(), cell_, hover());
    return;
  }
  drawCell(canvas, bounds());
}

void KButton::drawCell(KCanvas& canvas, const QRectF& frame) {
  const bool enabled = cell_.isEnabled();
  const bool pressed = cell_.isHighlighted() ||
                       (cell_.buttonType() == KButtonType::pushOnPushOff && cell_.state() == kOnState);
  if (cell_.isBordered()) {
    // Our own bezel: a light rounded face with a hairline, darker while pressed.
    const KPath face = KPath::roundRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 4);
    const QColor top = KColor::deviceWhite(pressed ? 0.82f : 1.f, 1);
    const QColor bottom = KColor::deviceWhite(pressed ? 0.76f : 0.94f, 1);
    canvas.drawGradient(face, {{top, 0}, {bottom, 1}}, 90);
    canvas.setStrokeColor(KColor::deviceWhite(0.6f, enabled ? 1.f : 0.5f));
    canvas.stroke(face);
  }
  const KImage& image = cell_.imageToShow();
  if (!image.isNull()) {
    const double fraction = enabled ? 1.0 : 0.5;
    canvas.drawImage(image, cell_.imageRect(frame, image), QRectF(), KCompositing::sourceOver, fraction, true);
  }
  if (!cell_.title().isEmpty()) {
    KTextCell text(cell_.title(), cell_.font(),
                   enabled ? KColor::black() : KColor::withAlpha(KColor::darkGray(), 0.5f));
    text.setAlignment(KTextCell::Alignment::centre);
    text.setTruncatesLastVisibleLine(true);
    const double h = cell_.font().metrics().height();
    canvas.drawText(text, QRectF(frame.x(), frame.y() + (frame.height() - h) / 2, frame.width(), h));
  }
}

void KButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    KView::mousePressEvent(event);
    return;
  }
  tracking_ = true;
  setHighlighted(true);
  event->accept();
}

void KButton::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_) {
    KView::mouseMoveEvent(event);
    return;
  }
  setHighlighted(rect().contains(event->position().toPoint()));
  event->accept();
}

void KButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!tracking_ || event->button() != Qt::LeftButton) {
    KView::mouseReleaseEvent(event);
    return;
  }
  tracking_ = false;
  const bool inside = rect().contains(event->position().toPoint());
  setHighlighted(false);
  event->accept();
  if (inside && isEnabled()) clicked();
}

void KButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    cell_.setEnabled(isEnabled());
    if (!isEnabled()) {
      tracking_ = false;
      cell_.setHighlighted(false);
    }
    setNeedsDisplay();
  }
  KView::changeEvent(event);
}

}  // namespace skylark
