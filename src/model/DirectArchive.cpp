// The fixed-shape keyed-archive writer.
#include "model/DirectArchive.h"

#include <cstring>

namespace skylark::direct {

namespace {

constexpr std::string_view kTexts[kTextCount] = {
    "$null", "uid", "flags", "$class", "UidFlags", "NSObject", "$classname", "$classes", "NSMutableDictionary",
    "NSDictionary", "NS.keys", "NS.objects", "root", "$version", "$archiver", "$top", "$objects", "NSKeyedArchiver"};

inline unsigned bytesFor(uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8; }
inline unsigned log2Of(unsigned n) { return n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3; }
inline uint8_t* putBigEndian(uint8_t* p, uint64_t v, unsigned n) {
  for (unsigned i = n; i-- > 0;) *p++ = uint8_t(v >> (8 * i));
  return p;
}
inline unsigned headerBytes(uint64_t count) { return count < 15 ? 1 : 2 + bytesFor(count); }
inline uint8_t* putHeader(uint8_t* p, uint8_t type, uint64_t count) {
  if (count < 15) {
    *p++ = uint8_t(type | count);
    return p;
  }
  *p++ = uint8_t(type | 0x0F);
  const unsigned n = bytesFor(count);
  *p++ = uint8_t(0x10 | log2Of(n));
  return putBigEndian(p, count, n);
}

}  // namespace

uint32_t Plist::leaf(const uint8_t* bytes, uint32_t n) {
  if (leafBytes_ + n > kMaxLeafBytes) {
    overflow_ = true;
    return 0;
  }
  std::memcpy(leaves_ + leafBytes_, bytes, n);
  const uint32_t ref = addObject({0, leafBytes_, n, 0});
  leafBytes_ += n;
  return ref;
}

uint32_t Plist::text(Text t) {
  if (textRef_[t] != UINT32_MAX) return textRef_[t];
  const std::string_view s = kTexts[t];
  uint8_t b[32];
  uint8_t* p = putHeader(b, 0x50, s.size());
  std::memcpy(p, s.data(), s.size());
  p += s.size();
  return textRef_[t] = leaf(b, uint32_t(p - b));
}

uint32_t Plist::integer(int64_t v) {
  // Negative values and values past 32 bits take the signed 8-byte form.
  const unsigned n = v < 0 ? 8 : bytesFor(uint64_t(v));
  uint8_t b[9];
  b[0] = uint8_t(0x10 | log2Of(n));
  putBigEndian(b + 1, uint64_t(v), n);
  return leaf(b, 1 + n);
}

uint32_t Plist::uid(uint64_t v) {
  const unsigned n = bytesFor(v);
  uint8_t b[9];
  b[0] = uint8_t(0x80 | (n - 1));
  putBigEndian(b + 1, v, n);
  return leaf(b, 1 + n);
}

uint32_t Plist::container(uint8_t marker, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
  if (refCount_ + na + nb > kMaxRefs) {
    overflow_ = true;
    return 0;
  }
  const uint32_t start = refCount_;
  std::memcpy(refs_ + refCount_, a, na * sizeof(uint32_t));
  refCount_ += na;
  if (nb) std::memcpy(refs_ + refCount_, b, nb * sizeof(uint32_t));
  refCount_ += nb;
  return addObject({marker, start, na + nb, na});
}

QByteArray Plist::finish(uint64_t rootUid) {
  const uint32_t topKey = text(kRoot);
  const uint32_t topValue = uid(rootUid);
  const uint32_t keys[4] = {text(kVersion), text(kArchiver), text(kTop), text(kObjects)};
  const uint32_t values[4] = {integer(100000), text(kNSKeyedArchiver), dictionary(&topKey, &topValue, 1),
                              array(entries_, entryCount_)};
  const uint32_t top = dictionary(keys, values, 4);
  if (overflow_) return {};

  const unsigned refSize = bytesFor(objectCount_);
  uint64_t offsets[kMaxObjects];
  uint64_t pos = 8;
  for (uint32_t i = 0; i < objectCount_; ++i) {
    offsets[i] = pos;
    const Object& o = objects_[i];
    pos += o.marker == 0 ? o.length : headerBytes(o.count) + uint64_t(o.length) * refSize;
  }
  const uint64_t tableOffset = pos;
  const unsigned offsetSize = bytesFor(tableOffset);
  QByteArray out(qsizetype(tableOffset + uint64_t(objectCount_) * offsetSize + 32), Qt::Uninitialized);
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  std::memcpy(p, "bplist00", 8);
  p += 8;
  for (uint32_t i = 0; i < objectCount_; ++i) {
    const Object& o = objects_[i];
    if (o.marker == 0) {
      std::memcpy(p, leaves_ + o.start, o.length);
      p += o.length;
      continue;
    }
    p = putHeader(p, o.marker, o.count);
    for (uint32_t r = 0; r < o.length; ++r) p = putBigEndian(p, refs_[o.start + r], refSize);
  }
  for (uint32_t i = 0; i < objectCount_; ++i) p = putBigEndian(p, offsets[i], offsetSize);
  std::memset(p, 0, 6);
  p += 6;
  *p++ = uint8_t(offsetSize);
  *p++ = uint8_t(refSize);
  p = putBigEndian(p, objectCount_, 8);
  p = putBigEndian(p, top, 8);
  putBigEndian(p, tableOffset, 8);
  return out;
}

}  // namespace skylark::direct
