// The canvas that really draws: through a QPainter onto a widget or an image. Plus-darker and
// shadows, which QPainter lacks, are composited per pixel in the painter's target image.
#pragma once

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KCanvasState.h"

namespace skylark {

class QPainterCanvas final : public KStatefulCanvas {
 public:
  // flipped: whether the painter's current space has y growing downwards.
  explicit QPainterCanvas(QPainter& painter, bool flipped = true);
  // Onto an image, with its own painter; an unflipped canvas gets a y-up space over the image.
  explicit QPainterCanvas(QImage& image, bool flipped = true);
  ~QPainterCanvas() override;

  void save() override;
  void restore() override;
  void translate(double dx, double dy) override;
  void concat(const QTransform& t) override;
  void clip(const KPath& path) override;

  QPointF pixelAlignedPoint(QPointF p) const override;

  void fillRect(const QRectF& r) override;
  void fill(const KPath& path) override;
  void stroke(const KPath& path) override;
  void drawGradient(const KPath& path, const std::vector<KGradientStop>& stops, double angle) override;
  void drawText(const KTextCell& cell, const QRectF& frame) override;
  void drawImage(const KImage& image, const QRectF& dest, const QRectF& src, KCompositing op, double fraction,
                 bool respectFlipped) override;

  QPainter& painter() { return *p_; }

 private:
  using Paint = std::function<void(QPainter&)>;
  // Draws one element (its user-space bounds given) with the compositing and shadow in force.
  void element(const QRectF& userBounds, KCompositing op, const Paint& paint);
  // A tall blended rectangle filled band by band; false when it is filled whole.
  bool fillInBands(const QRectF& r, const QColor& c);
  QImage* targetImage() const;
  QRect deviceArea(const QRectF& userBounds, double grow) const;
  bool solidRectFast(const QRectF& userRect, const QColor& color);
  void drawShadow(const QRectF& userBounds, const Paint& paint);

  std::unique_ptr<QPainter> owned_;
  QPainter* p_;
};

}  // namespace skylark
