// The sender pictures of the rows. A sender's stored picture (asked of the pictures port, which
// answers from memory) or else the default picture is passed once through the theme's preparation
// block and kept under "address_theme", so a row's avatar costs a look-up after the first draw.
// At most kCapacity prepared pictures are kept, the least recently asked for going first: a long
// run over many senders never grows it past that. The composition root owns the one the message
// list draws with and hands it to the rows in their RowContext; rows drawn without one (theme
// samples, tests) show the default picture.
#pragma once

#include <QCache>
#include <QHash>
#include <QHashFunctions>
#include <QImage>
#include <QString>

#include <functional>

#include "platform/ui/KImage.h"

namespace skylark {

class IconProxy {
 public:
  using Block = std::function<KImage(const KImage& picture)>;
  // The stored picture of an address, null when it has none; answers from memory (it runs in paints).
  using Stored = std::function<QImage(const QString& address)>;

  static constexpr int kCapacity = 512;

  // Main thread only, as the drawing that asks it.
  IconProxy() = default;
  IconProxy(const IconProxy&) = delete;
  IconProxy& operator=(const IconProxy&) = delete;

  // The prepared picture as `pictures` answers it, or with none the default passed through the
  // block (nothing kept).
  static KImage pictureIn(IconProxy* pictures, const QString& address, qint64 theme, const Block& block);
  // The picture's revision as `pictures` gives it; 0 without one.
  static quint64 revisionIn(const IconProxy* pictures, const QString& address) {
    return pictures ? pictures->revisionOf(address) : 0;
  }

  // The prepared picture for the address in the theme; the block runs inside this call on a miss.
  // An empty address gets the prepared default picture without caching it.
  KImage GetIconForMessageCached(const QString& address, qint64 theme, const Block& block);
  // Bumped when every cached picture is dropped: part of each row image's key.
  quint64 revision() const { return revision_; }
  // The revision of one address's picture: changed by forget(address) as well as by clear(), so a
  // row image keyed by its sender's is drawn again only when that sender's picture changed.
  quint64 revisionOf(const QString& address) const;
  void clear();
  // Drops what was prepared for one address (any case), in every theme.
  void forget(const QString& address);
  // Where stored pictures come from (the composition root sets it; none gives everyone the
  // default). Setting it drops what was prepared.
  void setStoredPictures(Stored stored);
  // How many pictures the blocks prepared (tests and benchmarks).
  qint64 prepared() const { return prepared_; }
  int size() const { return int(cache_.size()); }

  // The grey head-and-shoulders picture shown for everyone without a picture.
  static KImage defaultPicture();

 private:
  struct Key {
    QString address;
    qint64 theme = 0;
    bool operator==(const Key& other) const = default;
    friend size_t qHash(const Key& k, size_t seed = 0) noexcept { return qHashMulti(seed, k.address, k.theme); }
  };

  QCache<Key, KImage> cache_{kCapacity};
  // The last answer again without hashing: neighbouring rows are often the same sender's, and a
  // row drawn again asks for the same picture.
  Key lastKey_;
  KImage lastPicture_;
  Stored stored_;
  quint64 revision_ = 0;
  quint64 next_ = 0;                      // the last revision given out
  QHash<QString, quint64> forgotten_;     // lower-case address → its revision since the last clear()
  static constexpr int kMaxForgotten = 4096;  // past it, one clear() for all
  qint64 prepared_ = 0;
};

}  // namespace skylark
