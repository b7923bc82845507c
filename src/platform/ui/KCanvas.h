// The drawing surface a view's drawRect receives: graphics state, fills, strokes, gradients,
// text cells, images, shadows and the four compositing operations the interface uses.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

namespace skylark {

class KFont;
class KImage;
class KPath;
class KTextCell;

enum class KCompositing { sourceOver, copy, sourceAtop, plusDarker };

struct KGradientStop {
  QColor color;
  double location = 0;
};

struct KShadow {
  // In the base coordinate system: a positive y moves the shadow up whether or not the view is flipped.
  QPointF offset;
  double blurRadius = 0;
  QColor color = QColor(0, 0, 0, 85);
};

class KCanvas {
 public:
  virtual ~KCanvas() = default;

  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void translate(double dx, double dy) = 0;
  virtual void concat(const QTransform& t) = 0;
  virtual void clip(const KPath& path) = 0;

  // True when y grows downwards in the current user space: the focused view is flipped.
  virtual bool isFlipped() const = 0;
  virtual void setFlipped(bool flipped) = 0;

  // The colour fills and strokes use; black until set.
  virtual void setFillColor(const QColor& c) = 0;
  virtual void setStrokeColor(const QColor& c) = 0;
  virtual QColor fillColor() const = 0;
  virtual void setCompositing(KCompositing op) = 0;
  virtual KCompositing compositing() const = 0;
  virtual void setShadow(const std::optional<KShadow>& shadow) = 0;

  virtual void fillRect(const QRectF& r) = 0;
  virtual void fill(const KPath& path) = 0;
  virtual void stroke(const KPath& path) = 0;
  // The angle is measured in the current user space, so 90 runs towards +y. The gradient spans
  // the path's bounds along that direction; stops are padded beyond their first and last location.
  virtual void drawGradient(const KPath& path, const std::vector<KGradientStop>& stops, double angle) = 0;
  virtual void drawText(const KTextCell& cell, const QRectF& frame) = 0;
  // src is in the image's own coordinates (points, y upwards); an empty src means the whole image.
  virtual void drawImage(const KImage& image, const QRectF& dest, const QRectF& src, KCompositing op,
                         double fraction, bool respectFlipped) = 0;

  // The point converted to device space, both coordinates rounded down, converted back.
  virtual QPointF pixelAlignedPoint(QPointF p) const = 0;

  // The size a string needs in a font with unlimited width; the empty string measures 0.
  static QSizeF measure(const QString& text, const KFont& font, double height);
};

// One element drawn plus-darker: the state saved, the operation set, the element drawn, the
// state restored.
template <class Draw>
void drawPlusDarker(KCanvas& canvas, Draw&& draw) {
  canvas.save();
  canvas.setCompositing(KCompositing::plusDarker);
  draw(canvas);
  canvas.restore();
}

QString compositingName(KCompositing op);

}  // namespace skylark
