// The pictures the message list paints, prepared and held in memory: at most kCapacity of them,
// keyed by (sender key, theme), the least recently painted going first. A paint asks only this
// and the index of who has a stored picture (PictureIndex): a miss answers the prepared default at
// once and reports the key, so the caller can queue a search; nothing here reads a file.
// Main thread.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace skylark {

// Who has a stored picture: sender ids (as the records carry them) or, without one, a hash of the
// normalised address. Filled off the main thread and swapped in whole.
class PictureIndex {
 public:
  static quint64 keyOfMail(const QString& mail);
  static quint64 keyOfSender(qint64 senderId) { return quint64(senderId) | (quint64(1) << 63); }
  void reserve(qsizetype count) { keys_.reserve(count); }
  void insert(quint64 key) { keys_.insert(key); }
  void clear() { keys_.clear(); }
  void remove(quint64 key) { keys_.remove(key); }
  bool contains(quint64 key) const { return keys_.contains(key); }
  qsizetype size() const { return keys_.size(); }

 private:
  QSet<quint64> keys_;
};

class PictureCache {
 public:
  static constexpr int kCapacity = 512;
  // Prepares the picture of `key` for `theme` (rounds, scales); called on a miss for a key the
  // index holds, with the stored picture's image.
  using Prepare = std::function<QImage(quint64 key, qint64 theme)>;

  PictureCache(QImage defaultPicture, Prepare prepare) : default_(std::move(defaultPicture)), prepare_(std::move(prepare)) {}

  void setIndex(PictureIndex index) { index_ = std::move(index); }
  const PictureIndex& index() const { return index_; }
  // The picture to paint for the key: the prepared one, or the default (a key without a stored
  // picture, or one whose picture is not ready).
  const QImage& picture(quint64 key, qint64 theme);
  // A key whose picture changed: its prepared copies go, and the revision the row images carry
  // in their keys moves on, so every row of that sender draws anew.
  void evict(quint64 key);
  quint64 revision() const { return revision_; }
  qsizetype size() const { return int(order_.size()); }
  // Keys asked for that had no stored picture (what a search may be queued for); cleared by the reader.
  QList<quint64> takeMisses() { return std::exchange(misses_, {}); }

 private:
  struct Entry {
    quint64 key;
    qint64 theme;
    QImage image;
  };
  static quint64 slot(quint64 key, qint64 theme) { return key * 1000003u ^ quint64(theme); }

  QImage default_;
  Prepare prepare_;
  PictureIndex index_;
  std::list<Entry> order_;  // most recently painted first
  std::unordered_map<quint64, std::list<Entry>::iterator> where_;
  QList<quint64> misses_;
  QSet<quint64> missed_;
  quint64 revision_ = 0;
};

}  // namespace skylark
