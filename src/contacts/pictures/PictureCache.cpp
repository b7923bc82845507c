// The bounded cache of prepared pictures and the index of stored ones.
#include "contacts/pictures/PictureCache.h"

#include <QCryptographicHash>

namespace skylark {

// Packs the digest's first eight bytes, highest first. Trimming and lower case give one key to
// every spelling of an address that differs only there.
quint64 PictureIndex::keyOfMail(const QString& mail) {
  const QByteArray digest = QCryptographicHash::hash(mail.trimmed().toLower().toUtf8(), QCryptographicHash::Sha1);
  quint64 key = 0;
  for (int i = 0; i < 8; ++i) key = (key << 8) | uchar(digest[i]);
  return key & ~(quint64(1) << 63);  // the top bit marks sender ids
}

const QImage& PictureCache::picture(quint64 key, qint64 theme) {
  const quint64 s = slot(key, theme);
  // Two pairs can share a slot, so key and theme are compared too.
  if (const auto found = where_.find(s); found != where_.end() && found->second->key == key && found->second->theme == theme) {
    // Splicing moves the node without invalidating the iterator kept in where_.
    order_.splice(order_.begin(), order_, found->second);
    return found->second->image;
  }
  if (!index_.contains(key)) {
    // A key is reported once; takeMisses leaves missed_ alone, and only evict lets it be reported
    // again.
    if (!missed_.contains(key)) {
      missed_.insert(key);
      misses_ << key;
    }
    return default_;
  }
  QImage prepared = prepare_ ? prepare_(key, theme) : QImage();
  if (prepared.isNull()) return default_;
  // A colliding entry must leave the list as well, or its later removal would erase the newcomer's
  // slot.
  if (const auto taken = where_.find(s); taken != where_.end()) {
    order_.erase(taken->second);
    where_.erase(taken);
  }
  order_.push_front({key, theme, std::move(prepared)});
  where_[s] = order_.begin();
  while (int(order_.size()) > kCapacity) {
    where_.erase(slot(order_.back().key, order_.back().theme));
    order_.pop_back();
  }
  return order_.front().image;
}

void PictureCache::evict(quint64 key) {
  for (auto it = order_.begin(); it != order_.end();) {
    if (it->key == key) {
      where_.erase(slot(it->key, it->theme));
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
  missed_.remove(key);
  ++revision_;
}

}  // namespace skylark
