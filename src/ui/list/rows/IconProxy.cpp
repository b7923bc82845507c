// The sender pictures of the rows.
#include "ui/list/rows/IconProxy.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"

namespace skylark {

// Answers a row's request for a sender picture, from the cache when there is a proxy and by
// preparing the default afresh when there is none. A request tries the last answer, then the
// cache, then the stored picture with the default as fallback. Dropping pictures also gives out a
// new revision from one rising counter, so images keyed by an older revision no longer match.
KImage IconProxy::pictureIn(IconProxy* pictures, const QString& address, qint64 theme, const Block& block) {
  if (pictures) return pictures->GetIconForMessageCached(address, theme, block);
  return block ? block(defaultPicture()) : defaultPicture();
}

KImage IconProxy::defaultPicture() {
  // Drawn once and then shared. The larger oval starts at y -18, so only its part up to 26 shows,
  // 6 points short of the smaller one.
  static const KImage picture = KImage::drawn(
      QSizeF(66, 66), 1.0,
      [](KCanvas& c) {
        c.setFillColor(KColor::hsbDegrees(210, 0.06f, 0.86f, 1));
        c.fillRect(QRectF(0, 0, 66, 66));
        c.setFillColor(KColor::hsbDegrees(210, 0.04f, 0.97f, 1));
        c.fill(KPath::oval(QRectF(21, 32, 24, 24)));
        c.fill(KPath::oval(QRectF(9, -18, 48, 44)));
      },
      QStringLiteral("avatar_default"));
  return picture;
}

KImage IconProxy::GetIconForMessageCached(const QString& address, qint64 theme, const Block& block) {
  if (address.isEmpty()) {
    ++prepared_;
    return block ? block(defaultPicture()) : defaultPicture();
  }
  if (theme == lastKey_.theme && address == lastKey_.address && !lastKey_.address.isEmpty()) return lastPicture_;
  Key key{address, theme};
  if (const KImage* cached = cache_.object(key)) {
    lastKey_ = std::move(key);
    lastPicture_ = *cached;
    return lastPicture_;
  }
  ++prepared_;
  KImage source = defaultPicture();
  if (stored_) {
    // A null image leaves the default in place, and that result is cached for the address too.
    if (QImage image = stored_(address); !image.isNull()) source = KImage(std::move(image), QStringLiteral("avatar_stored"));
  }
  KImage picture = block ? block(source) : source;
  // The cache owns the new picture and needs the key before it is moved away below.
  cache_.insert(key, new KImage(picture));
  lastKey_ = std::move(key);
  lastPicture_ = picture;
  return picture;
}

void IconProxy::setStoredPictures(Stored stored) {
  stored_ = std::move(stored);
  clear();
}

void IconProxy::clear() {
  cache_.clear();
  forgotten_.clear();
  lastKey_ = {};
  lastPicture_ = {};
  // After forgetting two addresses (1 and 2), clearing gives 3 to everyone.
  revision_ = ++next_;
}

quint64 IconProxy::revisionOf(const QString& address) const {
  if (forgotten_.isEmpty() || address.isEmpty()) return revision_;
  return forgotten_.value(address.toLower(), revision_);
}

void IconProxy::forget(const QString& address) {
  if (address.isEmpty()) return clear();
  if (forgotten_.size() >= kMaxForgotten) return clear();
  const QString lower = address.toLower();
  // The address is matched whole, in any case, under every theme.
  const QList<Key> keys = cache_.keys();
  // Keys keep the case they were asked in, so one address may have several entries.
  for (const Key& key : keys)
    if (key.address.compare(lower, Qt::CaseInsensitive) == 0) cache_.remove(key);
  // The last answer can outlive its cache entry, so it is dropped separately.
  if (lastKey_.address.compare(lower, Qt::CaseInsensitive) == 0) {
    lastKey_ = {};
    lastPicture_ = {};
  }
  forgotten_.insert(lower, ++next_);
}

}  // namespace skylark
