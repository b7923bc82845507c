// Builds a binary property list ("bplist00") object by object.
#include "platform/foundation/BinaryPlistWriter.h"

#include <bit>

namespace skylark {

namespace {

void appendBigEndian(QByteArray* out, uint64_t v, unsigned n) {
  for (unsigned i = n; i-- > 0;) out->append(char((v >> (8 * i)) & 0xFF));
}

unsigned bytesFor(uint64_t v) {
  if (v <= 0xFF) return 1;
  if (v <= 0xFFFF) return 2;
  if (v <= 0xFFFFFFFFu) return 4;
  return 8;
}

unsigned log2Of(unsigned n) { return n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3; }

}  // namespace

void BinaryPlistWriter::appendHeader(QByteArray* out, uint8_t type, uint64_t count) const {
  if (count < 15) {
    out->append(char(type | count));
    return;
  }
  out->append(char(type | 0x0F));
  unsigned n = bytesFor(count);
  out->append(char(0x10 | log2Of(n)));
  appendBigEndian(out, count, n);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addLeaf(const QByteArray& bytes) {
  Object o;
  o.start = uint32_t(leaves_.size());
  o.length = uint32_t(bytes.size());
  leaves_.append(bytes);
  objects_.push_back(o);
  return Ref(objects_.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addBool(bool value) { return addLeaf(QByteArray(1, value ? '\x09' : '\x08')); }

BinaryPlistWriter::Ref BinaryPlistWriter::addInteger(int64_t value) {
  QByteArray b;
  // Negative values and values past 32 bits take the signed 8-byte form, as the platform writes them.
  unsigned n = value < 0 ? 8 : bytesFor(uint64_t(value));
  b.append(char(0x10 | log2Of(n)));
  appendBigEndian(&b, uint64_t(value), n);
  return addLeaf(b);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addReal(double value) {
  QByteArray b(1, '\x23');
  appendBigEndian(&b, std::bit_cast<uint64_t>(value), 8);
  return addLeaf(b);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addFloat(float value) {
  QByteArray b(1, '\x22');
  appendBigEndian(&b, std::bit_cast<uint32_t>(value), 4);
  return addLeaf(b);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDate(double secondsSince2001) {
  QByteArray b(1, '\x33');
  appendBigEndian(&b, std::bit_cast<uint64_t>(secondsSince2001), 8);
  return addLeaf(b);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addData(const QByteArray& bytes) {
  QByteArray b;
  appendHeader(&b, 0x40, uint64_t(bytes.size()));
  b.append(bytes);
  return addLeaf(b);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addString(const QString& text) {
  auto found = strings_.constFind(text);
  if (found != strings_.constEnd()) return *found;
  bool ascii = true;
  for (QChar c : text)
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  QByteArray b;
  if (ascii) {
    appendHeader(&b, 0x50, uint64_t(text.size()));
    b.append(text.toLatin1());
  } else {
    appendHeader(&b, 0x60, uint64_t(text.size()));
    for (QChar c : text) appendBigEndian(&b, c.unicode(), 2);
  }
  Ref r = addLeaf(b);
  strings_.insert(text, r);
  return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addUid(uint64_t uid) {
  unsigned n = bytesFor(uid);
  QByteArray b(1, char(0x80 | (n - 1)));
  appendBigEndian(&b, uid, n);
  return addLeaf(b);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addArray(std::span<const Ref> items) {
  Object o;
  o.marker = 0xA0;
  o.start = uint32_t(refs_.size());
  o.length = uint32_t(items.size());
  o.count = uint32_t(items.size());
  refs_.insert(refs_.end(), items.begin(), items.end());
  objects_.push_back(o);
  return Ref(objects_.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDictionary(std::span<const Ref> keys, std::span<const Ref> values) {
  Object o;
  o.marker = 0xD0;
  o.start = uint32_t(refs_.size());
  o.count = uint32_t(std::min(keys.size(), values.size()));
  o.length = o.count * 2;
  refs_.insert(refs_.end(), keys.begin(), keys.begin() + o.count);
  refs_.insert(refs_.end(), values.begin(), values.begin() + o.count);
  objects_.push_back(o);
  return Ref(objects_.size() - 1);
}

QByteArray BinaryPlistWriter::finish(Ref root) const {
  QByteArray out("bplist00");
  out.reserve(qsizetype(8 + leaves_.size() + refs_.size() * 2 + objects_.size() * 3 + 32));
  const unsigned refSize = bytesFor(objects_.size());
  std::vector<uint64_t> offsets;
  offsets.reserve(objects_.size());
  for (const Object& o : objects_) {
    offsets.push_back(uint64_t(out.size()));
    if (o.marker == 0) {
      out.append(leaves_.constData() + o.start, o.length);
      continue;
    }
    appendHeader(&out, o.marker, o.count);
    for (uint32_t i = 0; i < o.length; ++i) appendBigEndian(&out, refs_[o.start + i], refSize);
  }
  const uint64_t tableOffset = uint64_t(out.size());
  const unsigned offsetSize = bytesFor(tableOffset);
  for (uint64_t off : offsets) appendBigEndian(&out, off, offsetSize);
  out.append(QByteArray(6, '\0'));
  out.append(char(offsetSize));
  out.append(char(refSize));
  appendBigEndian(&out, objects_.size(), 8);
  appendBigEndian(&out, root, 8);
  appendBigEndian(&out, tableOffset, 8);
  return out;
}

}  // namespace skylark
