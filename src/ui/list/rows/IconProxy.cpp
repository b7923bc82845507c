// The sender pictures of the rows.
#include "ui/list/rows/IconProxy.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"

namespace skylark {

IconProxy& IconProxy::sharedIconProxy() {
  static IconProxy proxy;
  return proxy;
}

KImage IconProxy::defaultPicture() {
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
  const QString key = QStringLiteral("%1_%2").arg(address).arg(theme);
  if (const KImage* cached = cache_.object(key)) return *cached;
  ++prepared_;
  KImage source = defaultPicture();
  if (stored_) {
    if (QImage image = stored_(address); !image.isNull()) source = KImage(std::move(image), QStringLiteral("avatar_stored"));
  }
  KImage picture = block ? block(source) : source;
  cache_.insert(key, new KImage(picture));
  return picture;
}

void IconProxy::setStoredPictures(Stored stored) {
  stored_ = std::move(stored);
  clear();
}

void IconProxy::clear() {
  cache_.clear();
  forgotten_.clear();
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
  // The keys are "<address>_<theme>"; the address is matched whole, in any case.
  const QList<QString> keys = cache_.keys();
  for (const QString& key : keys) {
    const qsizetype cut = key.lastIndexOf(u'_');
    if (cut == lower.size() && QStringView(key).left(cut).compare(lower, Qt::CaseInsensitive) == 0) cache_.remove(key);
  }
  forgotten_.insert(lower, ++next_);
}

}  // namespace skylark
