// The shared cache of small menu images: the standard folders' images by a small key (not the
// folder code) and the seven colour-flag images by flag value. Filled once at start-up, then read.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <mutex>

namespace skylark {

class ImageCache {
 public:
  static ImageCache& sharedImageCache();

  ImageCache() = default;
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // Loads, scales and tints every image; again replaces the contents with fresh ones. The images
  // are read from `folder` (the program's own resources unless a test says otherwise).
  void Initialize(const QString& folder = kResourceFolder);

  // The menu image under the key (2 to 13), a null image for any other key or before Initialize.
  QImage imageForKey(qint64 key) const;
  // The same on the shared cache: the form the menus call.
  static QImage ImageForKey(qint64 key) { return sharedImageCache().imageForKey(key); }

  // The colour-flag image: 0 no flag, 1 red, 2 yellow, 3 orange, 4 purple, 5 blue, 6 green. An
  // index outside 0 to 6 gives the no-flag image; null only when the flag image is missing.
  QImage imageForflag(qint64 index) const;
  // One flag image tinted with the index's colour; above 6 the flag untinted.
  QImage createImageForFlag(qint64 index) const;

  // The tint of a colour-flag index (invalid above 6).
  static QColor flagColor(qint64 index);
  // Every image is this size in points, drawn at twice that in pixels for sharp screens.
  static constexpr int kPoints = 16;
  static constexpr qreal kPixelRatio = 2.0;
  static inline const QString kResourceFolder = QStringLiteral(":/core/images");

  QMap<qint64, QImage> dict() const;
  QList<QImage> flagsImages() const;

 private:
  QImage loadScaled(const QString& name) const;

  QString folder_ = kResourceFolder;
  mutable std::mutex mutex_;
  QMap<qint64, QImage> dict_;
  QList<QImage> flagsImages_;
};

}  // namespace skylark
