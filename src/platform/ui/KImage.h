// An image handle: shared pixels with a logical size in points, plus the size and flipped flag
// that belong to this handle alone, so a named image set up by one user never changes another's.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QPainterPath;

namespace skylark {

class KCanvas;
class KPath;

class KImage {
 public:
  KImage() = default;
  // The logical size is the pixel size over the image's device-pixel ratio.
  explicit KImage(QImage pixels, QString name = {});

  // A new image of the size, drawn by the function into an unflipped canvas (y upwards), at the
  // given pixels per point.
  static KImage drawn(QSizeF size, double pixelRatio, const std::function<void(KCanvas&)>& draw, QString name = {});

  bool isNull() const { return !data_ || data_->pixels.isNull(); }
  const QString& name() const;
  QSizeF size() const { return size_; }
  void setSize(QSizeF s) { size_ = s; }
  bool isFlipped() const { return flipped_; }
  void setFlipped(bool f) { flipped_ = f; }
  // Pixels of the shared representation; its own size may differ from size().
  const QImage& pixels() const;
  // The representation's own size in points (what the pixels were drawn for).
  QSizeF naturalSize() const;

  // A copy with the colour painted over the whole area source-atop, keeping the image's alpha;
  // an unchanged copy for an invalid colour or an empty image.
  KImage tinted(const QColor& color) const;
  // The rectangle (image coordinates, y upwards) drawn at the opacity into a new image; the
  // image itself when the rectangle has no area.
  KImage cropped(const QRectF& rect, double alpha) const;
  // The scaler: a new image of the size with this one stretched over it at the opacity, clipped
  // to a rounded rectangle of the radius (none for 0). Sets this handle's flipped flag to flip
  // first, as the interface's scaler does, so the copy is drawn upside down when flip is true.
  KImage scaledCopy(QSizeF size, double alpha, bool hiRez, double cornerRadius, bool flip);
  KImage scaledCopy(QSizeF size, double alpha, bool hiRez, const KPath* clip, bool flip);

 private:
  struct Data {
    QImage pixels;
    QString name;
  };
  std::shared_ptr<const Data> data_;
  QSizeF size_;
  bool flipped_ = false;
};

// An image mark: the whole image drawn into dest, source-over at fraction 1, respecting the
// flipped context unless told otherwise; a null image draws nothing.
void drawImageMark(KCanvas& canvas, const KImage& image, const QRectF& dest, bool respectFlipped = true);

}  // namespace skylark
