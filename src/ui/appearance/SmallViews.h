// Small views the panes are built from: a colour band or rounded (gradient) shape, a button over
// a rounded band, an image view whose picture changes with a fade, views that hand the mouse to
// the view containing them, a view the window can be dragged by, and the bar's effect view.
#pragma once

#include <QColor>
#include <QLoggingCategory>

#include <memory>
#include <vector>

#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KTextField.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class DispatchTimer;

Q_DECLARE_LOGGING_CATEGORY(lcSmallViews)

class ColoredView : public KView {
 public:
  explicit ColoredView(const QRectF& frame, QColor color = QColor());
  ColoredView(const QRectF& frame, QColor color, qint64 xRadius, qint64 yRadius);
  ColoredView(const QRectF& frame, QColor color, QColor color1, qint64 xRadius, qint64 yRadius);

  void AssignBezier(bool bezier, qint64 xRadius, qint64 yRadius);
  void AssignColor(const QColor& color);
  // Both colours are kept, but the shape is filled with the first alone.
  void AssignColor(const QColor& color, const QColor& color1);
  QColor color() const { return color_; }
  QColor color1() const { return color1_; }
  bool bezier() const { return bezier_; }
  bool gradient() const { return gradient_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  qint64 xRadius_ = 0, yRadius_ = 0;
  bool bezier_ = false, gradient_ = false;
  QColor color_, color1_;  // invalid = nil: nothing is drawn
};

class ColoredButton : public KButton {
 public:
  explicit ColoredButton(const QRectF& frame, QColor color = Qt::transparent);
  QColor colorx() const { return color_; }
  void setColor(const QColor& color) { color_ = color; }  // the band keeps its gradient
  const std::vector<KGradientStop>& gradient() const { return gradient_; }
  void setGradient(std::vector<KGradientStop> stops);
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  QColor color_;
  std::vector<KGradientStop> gradient_;
};

// The picture fades from the old one to the new over the cross-fade's 20 s (ease in and out).
class FadingImageViewQuill : public KView {
 public:
  static constexpr double kFadeSeconds = 20;
  explicit FadingImageViewQuill(const QRectF& frame);
  ~FadingImageViewQuill() override;

  // Ignored while a fade runs.
  void CrossFadeImage(const KImage& image);
  // Always replaces the picture (fading from the old one).
  void AssignImage(const KImage& image);
  bool animating() const { return animating_; }
  const KImage& image() const { return image_; }
  // 0 just changed, 1 fully the new picture.
  double fadeFraction() const;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void setContents(const KImage& image);
  void tick();

  KImage image_, previous_;
  bool animating_ = false;
  double started_ = 0;
  std::shared_ptr<DispatchTimer> timer_;
};

// Clicks, drags and context menus go to the containing view.
class NSViewForwarding : public KView {
 public:
  using KView::KView;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// A label whose clicks and drags go to the containing view; dragging it moves the window.
class NSTextFieldForwardng : public KTextField {
 public:
  explicit NSTextFieldForwardng(const QRectF& frame, QWidget* parent = nullptr)
      : KTextField(frame, KTextField::kLabel, parent) {}
  bool mouseDownCanMoveWindow() const override { return true; }
  bool acceptsFirstMouse() const { return true; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

// The window can be dragged by this view when mouseDownx is set.
class MousDownView : public FlippedView {
 public:
  using FlippedView::FlippedView;
  bool mouseDownx() const { return mouseDownx_; }
  void setMouseDownx(bool on) { mouseDownx_ = on; }
  bool mouseDownCanMoveWindow() const override;

 private:
  bool mouseDownx_ = false;
};

// The translucent bar background: with no window material on this desktop, a plain flipped view.
class NSVisualQuillEffectView : public KView {
 public:
  using KView::KView;
};

}  // namespace skylark
