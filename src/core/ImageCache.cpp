// Loading, scaling and tinting the cached menu images with QImage, so it works without a display.
#include "core/ImageCache.h"

#include <QPainter>


// Resources of a static library are registered by hand; this must sit outside any namespace.
static void registerCoreResources() { Q_INIT_RESOURCE(core); }

namespace skylark {

namespace {

// Menu-image keys in the order they are filled, with their image names.
const std::pair<qint64, const char*> kMenuImages[] = {
    {2, "b_inboxs"},      {3, "b_starred"},   {4, "b_importanticons"}, {5, "b_drafts"},
    {6, "b_sent"},        {8, "b_trash"},     {9, "m_todo_memo"},      {10, "m_memo_memo"},
    {11, "m_done_memo"},  {7, "b_spam_g"},    {12, "b_alls"},          {13, "b_alls"},
};

QImage scaledImage(const QImage& source) {
  if (source.isNull()) return QImage();
  const int pixels = int(ImageCache::kPoints * ImageCache::kPixelRatio);
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(ImageCache::kPixelRatio);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, ImageCache::kPoints, ImageCache::kPoints), source);
  painter.end();
  return out;
}

// The shape stays, its colours become the tint (source-atop over the whole image).
QImage tinted(const QImage& image, const QColor& color) {
  if (image.isNull() || !color.isValid() || image.width() <= 0 || image.height() <= 0) return image;
  QImage out = image.copy();
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), color);
  painter.end();
  return out;
}

}  // namespace

ImageCache& ImageCache::sharedImageCache() {
  static ImageCache cache;
  return cache;
}

QColor ImageCache::flagColor(qint64 index) {
  // The fractions are single-precision constants widened to double, as the palette defines them.
  switch (index) {
    case 0: return QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);  // light grey
    case 1: return QColor::fromHsvF(0.0f, 1.0f, double(0.8f));
    case 2: return QColor::fromHsvF(double(40.0f / 360.0f), 1.0f, 1.0f);
    case 3: return QColor::fromRgbF(1.0f, 0.5f, 0.0f);  // the system's orange
    case 4: return QColor::fromHsvF(0.75f, 1.0f, 1.0f);
    case 5: return QColor::fromHsvF(double(230.0f / 360.0f), double(0.7f), double(0.8f));
    case 6: return QColor::fromHsvF(double(110.0f / 360.0f), double(0.7f), double(0.7f));
    default: return QColor();
  }
}

QImage ImageCache::loadScaled(const QString& name) const {
  QString folder;
  {
    std::lock_guard lock(mutex_);
    folder = folder_;
  }
  return scaledImage(QImage(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void ImageCache::Initialize(const QString& folder) {
  registerCoreResources();
  {
    std::lock_guard lock(mutex_);
    folder_ = folder;
  }
  QMap<qint64, QImage> dict;
  for (const auto& [key, name] : kMenuImages) {
    const QImage image = loadScaled(QString::fromLatin1(name));
    if (!image.isNull()) dict.insert(key, image);  // a missing image leaves its key empty
  }
  QList<QImage> flags;
  for (qint64 index = 0; index <= 6; ++index) {
    const QImage image = createImageForFlag(index);
    if (!image.isNull()) flags.append(image);
  }
  std::lock_guard lock(mutex_);
  dict_ = std::move(dict);
  flagsImages_ = std::move(flags);
}

QImage ImageCache::createImageForFlag(qint64 index) const {
  const QImage flag = loadScaled(QStringLiteral("flags"));
  if (index < 0 || index > 6) return flag;
  return tinted(flag, flagColor(index));
}

QImage ImageCache::imageForKey(qint64 key) const {
  std::lock_guard lock(mutex_);
  return dict_.value(key);
}

QImage ImageCache::imageForflag(qint64 index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= flagsImages_.size()) index = 0;
  return flagsImages_.value(qsizetype(index));
}

QMap<qint64, QImage> ImageCache::dict() const {
  std::lock_guard lock(mutex_);
  return dict_;
}

QList<QImage> ImageCache::flagsImages() const {
  std::lock_guard lock(mutex_);
  return flagsImages_;
}

}  // namespace skylark
