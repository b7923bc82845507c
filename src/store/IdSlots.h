// The Message-IDs one threading batch has met, each with its slot number (0, 1, 2, … in the order
// first met): an open-addressing table whose entries carry the id's hash, over one buffer holding
// every id's text. A long References chain names each id of a batch about a hundred times, so a
// look-up must cost little: a probe compares hashes, and only an equal hash compares the text, in
// the batch's own buffer (a few tens of kilobytes that stay in cache) rather than in the strings
// of the records, spread over the heap.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstring>
#include <vector>

namespace skylark {

class IdSlots {
 public:
  IdSlots() : seed_(processSeed()), table_(kFirstSize), bounds_{0} {}

  qint32 size() const { return qint32(bounds_.size() - 1); }

  // The slot of `id`, or -1 when it has none. `h` is hash(id), when the caller made it before.
  qint32 find(QStringView id) const { return find(id, hash(id)); }
  qint32 find(QStringView id, quint64 h) const {
    for (size_t i = h & mask(); table_[i].slot >= 0; i = (i + 1) & mask()) {
      if (table_[i].hash == h && equals(table_[i].slot, id)) return table_[i].slot;
    }
    return -1;
  }
  // The slot of `id`, given the next number when it has none; `made` tells which.
  qint32 findOrAdd(QStringView id, quint64 h, bool* made) {
    size_t i = h & mask();
    for (; table_[i].slot >= 0; i = (i + 1) & mask()) {
      if (table_[i].hash == h && equals(table_[i].slot, id)) {
        *made = false;
        return table_[i].slot;
      }
    }
    *made = true;
    const qint32 slot = size();
    text_.insert(text_.end(), id.utf16(), id.utf16() + id.size());
    bounds_.push_back(text_.size());
    table_[i] = Entry{h, slot};
    if (size_t(size()) * 2 > table_.size()) grow();
    return slot;
  }

  // A seeded hash of the id's UTF-16 text, 16 bytes a step (folded multiplications, as fast
  // hashes of short keys do); the seed is the process's own, so ids cannot be chosen to collide.
  quint64 hash(QStringView id) const {
    const char* p = reinterpret_cast<const char*>(id.utf16());
    size_t n = size_t(id.size()) * 2;
    quint64 h = seed_ ^ fold(n ^ kMix0, kMix1);
    for (; n > 16; p += 16, n -= 16) h = fold(read(p) ^ kMix2 ^ h, read(p + 8) ^ kMix3);
    quint64 a = 0, b = 0;
    if (n >= 8) {
      a = read(p);
      b = read(p + n - 8);
    } else if (n > 0) {
      std::memcpy(&a, p, n);
    }
    return fold(a ^ kMix2 ^ h, b ^ kMix3 ^ n);
  }

 private:
  struct Entry {
    quint64 hash = 0;
    qint32 slot = -1;
  };
  static constexpr size_t kFirstSize = 64;  // a power of two: a chunk of a few messages names a few dozen ids
  static constexpr quint64 kMix0 = 0xa0761d6478bd642full, kMix1 = 0xe7037ed1a0b428dbull, kMix2 = 0x8ebc6af09c88c6e3ull,
                           kMix3 = 0x589965cc75374cc3ull;

  static quint64 fold(quint64 a, quint64 b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return quint64(r) ^ quint64(r >> 64);
  }
  static quint64 read(const char* p) {
    quint64 v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static quint64 processSeed();

  size_t mask() const { return table_.size() - 1; }
  bool equals(qint32 slot, QStringView id) const {
    const size_t at = bounds_[size_t(slot)], length = bounds_[size_t(slot) + 1] - at;
    return length == size_t(id.size()) && std::memcmp(text_.data() + at, id.utf16(), length * sizeof(char16_t)) == 0;
  }
  void grow() {
    std::vector<Entry> old(table_.size() * 2);
    old.swap(table_);
    for (const Entry& e : old) {
      if (e.slot < 0) continue;
      size_t i = e.hash & mask();
      while (table_[i].slot >= 0) i = (i + 1) & mask();
      table_[i] = e;
    }
  }

  quint64 seed_;
  std::vector<Entry> table_;
  std::vector<char16_t> text_;  // every id's text, one after another
  std::vector<size_t> bounds_;  // slot n's text is text_[bounds_[n] .. bounds_[n + 1])
};

}  // namespace skylark
