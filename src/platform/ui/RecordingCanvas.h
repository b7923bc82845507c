// A canvas that draws nothing and writes every operation as one line of text, so a test can
// compare what a view draws with a recorded log.
#pragma once

#include <QStringList>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KCanvasState.h"

namespace skylark {

class RecordingCanvas final : public KStatefulCanvas {
 public:
  explicit RecordingCanvas(bool flipped = true) : KStatefulCanvas(flipped) {}

  void save() override;
  void restore() override;
  void translate(double dx, double dy) override;
  void concat(const QTransform& t) override;
  void clip(const KPath& path) override;
  // Both are written to the log.
  void setFlipped(bool flipped) override;
  void setShadow(const std::optional<KShadow>& shadow) override;

  QPointF pixelAlignedPoint(QPointF p) const override;

  void fillRect(const QRectF& r) override;
  void fill(const KPath& path) override;
  void stroke(const KPath& path) override;
  void drawGradient(const KPath& path, const std::vector<KGradientStop>& stops, double angle) override;
  void drawText(const KTextCell& cell, const QRectF& frame) override;
  void drawImage(const KImage& image, const QRectF& dest, const QRectF& src, KCompositing op, double fraction,
                 bool respectFlipped) override;

  const QStringList& lines() const { return lines_; }
  // The log: one operation a line, each line ended by a newline.
  QString log() const;
  void clear() { lines_.clear(); }

 private:
  // A drawing line; under plus-darker it is written inside "plusDarker{ … }".
  void draw(const QString& what, KCompositing op);

  QStringList lines_;
};

}  // namespace skylark
