// A direct, allocation-free reader of the binary property-list format ("bplist00").
#include "platform/foundation/BinaryPlistReader.h"

#include <bit>

namespace skylark {

namespace {

const QString kPlistDomain = QStringLiteral("com.skylark.plist");

Error formatError(const char* why) {
  return Error(kPlistDomain, 1, QStringLiteral("Damaged property list: %1").arg(QLatin1String(why)));
}

}  // namespace

Error BinaryPlistReader::open(QByteArrayView data) {
  *this = BinaryPlistReader();
  constexpr uint64_t kTrailer = 32;
  if (data.size() < 8 + 1 + 1 + qsizetype(kTrailer)) return formatError("too short");
  if (std::memcmp(data.data(), "bplist0", 7) != 0) return formatError("not a binary property list");
  bytes_ = reinterpret_cast<const uint8_t*>(data.data());
  size_ = uint64_t(data.size());
  const uint8_t* t = bytes_ + size_ - kTrailer;
  offsetSize_ = t[6];
  refSize_ = t[7];
  objectCount_ = readBigEndian(t + 8, 8);
  topObject_ = readBigEndian(t + 16, 8);
  offsetTable_ = readBigEndian(t + 24, 8);
  const uint64_t tableLimit = size_ - kTrailer;
  if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return formatError("bad integer sizes");
  if (objectCount_ == 0 || topObject_ >= objectCount_) return formatError("bad object count");
  if (offsetTable_ < 9 || offsetTable_ > tableLimit) return formatError("bad offset table");
  if (objectCount_ > (tableLimit - offsetTable_) / offsetSize_) return formatError("offset table overruns the file");
  objectsEnd_ = offsetTable_;
  return {};
}

bool BinaryPlistReader::readCount(uint8_t marker, uint64_t* pos, uint64_t* count) const {
  // Counts below 15 sit in the marker itself: the common case, kept inline.
  const uint8_t low = marker & 0x0F;
  if (low != 0x0F) [[likely]] {
    *count = low;
    return true;
  }
  return readLongCount(pos, count);
}

bool BinaryPlistReader::readLongCount(uint64_t* pos, uint64_t* count) const {
  if (*pos >= objectsEnd_) return false;
  uint8_t intMarker = bytes_[*pos];
  if ((intMarker & 0xF0) != 0x10) return false;
  unsigned n = 1u << (intMarker & 0x0F);
  if (n > 8) return false;
  if (objectsEnd_ - *pos - 1 < n) return false;
  *count = readBigEndian(bytes_ + *pos + 1, n);
  *pos += 1 + n;
  return true;
}

bool BinaryPlistReader::object(uint64_t index, Object* out) const {
  *out = Object();
  if (index >= objectCount_) return false;
  uint64_t pos = readBigEndian(bytes_ + offsetTable_ + index * offsetSize_, offsetSize_);
  if (pos < 8 || pos >= objectsEnd_) return false;
  const uint8_t marker = bytes_[pos++];
  const uint64_t room = objectsEnd_ - pos;
  switch (marker >> 4) {
    case 0x0:
      if (marker == 0x00) out->type = Type::Null;
      else if (marker == 0x08 || marker == 0x09) {
        out->type = Type::Bool;
        out->boolValue = marker == 0x09;
      } else return false;
      return true;
    case 0x1: {
      unsigned n = 1u << (marker & 0x0F);
      if (n > 16 || room < n) return false;
      // 16-byte integers carry the value in their low eight bytes.
      uint64_t v = n == 16 ? readBigEndian(bytes_ + pos + 8, 8) : readBigEndian(bytes_ + pos, n);
      out->type = Type::Integer;
      out->intValue = int64_t(v);
      return true;
    }
    case 0x2: {
      unsigned n = 1u << (marker & 0x0F);
      if ((n != 4 && n != 8) || room < n) return false;
      out->type = Type::Real;
      out->realBytes = uint8_t(n);
      if (n == 4) out->realValue = std::bit_cast<float>(uint32_t(readBigEndian(bytes_ + pos, 4)));
      else out->realValue = std::bit_cast<double>(readBigEndian(bytes_ + pos, 8));
      return true;
    }
    case 0x3:
      if (marker != 0x33 || room < 8) return false;
      out->type = Type::Date;
      out->realValue = std::bit_cast<double>(readBigEndian(bytes_ + pos, 8));
      return true;
    case 0x4:
    case 0x5:
    case 0x6: {
      uint64_t count = 0;
      if (!readCount(marker, &pos, &count)) return false;
      const uint64_t unit = (marker >> 4) == 0x6 ? 2 : 1;
      if (count > (objectsEnd_ - pos) / unit) return false;
      out->type = (marker >> 4) == 0x4 ? Type::Data : (marker >> 4) == 0x5 ? Type::AsciiString : Type::Utf16String;
      out->payload = bytes_ + pos;
      out->length = count * unit;
      out->count = count;
      return true;
    }
    case 0x8: {
      unsigned n = (marker & 0x0F) + 1u;
      if (n > 8 || room < n) return false;
      out->type = Type::Uid;
      out->intValue = int64_t(readBigEndian(bytes_ + pos, n));
      return true;
    }
    case 0xA:
    case 0xC:
    case 0xD: {
      uint64_t count = 0;
      if (!readCount(marker, &pos, &count)) return false;
      const uint64_t refs = (marker >> 4) == 0xD ? 2 : 1;
      if (count > (objectsEnd_ - pos) / refSize_ / refs) return false;
      out->type = (marker >> 4) == 0xA ? Type::Array : (marker >> 4) == 0xC ? Type::Set : Type::Dictionary;
      out->payload = bytes_ + pos;
      out->count = count;
      out->length = count * refs * refSize_;
      return true;
    }
    default:
      return false;
  }
}

bool BinaryPlistReader::uid(uint64_t index, uint64_t* value) const {
  if (index >= objectCount_) return false;
  const uint64_t pos = readBigEndian(bytes_ + offsetTable_ + index * offsetSize_, offsetSize_);
  if (pos < 8 || pos >= objectsEnd_) return false;
  const uint8_t marker = bytes_[pos];
  const unsigned n = (marker & 0x0F) + 1u;
  if ((marker >> 4) != 0x8 || n > 8 || objectsEnd_ - pos - 1 < n) return false;
  *value = readBigEndian(bytes_ + pos + 1, n);
  return true;
}

bool BinaryPlistReader::equals(const Object& s, std::string_view ascii) const {
  if (s.type == Type::AsciiString) return s.length == ascii.size() && std::memcmp(s.payload, ascii.data(), ascii.size()) == 0;
  if (s.type == Type::Utf16String) {
    if (s.count != ascii.size()) return false;
    for (size_t i = 0; i < ascii.size(); ++i)
      if (s.payload[2 * i] != 0 || s.payload[2 * i + 1] != uint8_t(ascii[i])) return false;
    return true;
  }
  return false;
}

bool BinaryPlistReader::lookup(const Object& dictionary, std::string_view key, uint64_t* valueIndex) const {
  if (dictionary.type != Type::Dictionary) return false;
  for (uint64_t i = 0; i < dictionary.count; ++i) {
    uint64_t keyIndex = 0;
    Object k;
    if (!elementRef(dictionary, i, &keyIndex) || !object(keyIndex, &k)) return false;
    if (equals(k, key)) return elementRef(dictionary, dictionary.count + i, valueIndex);
  }
  return false;
}

QString BinaryPlistReader::string(const Object& s) {
  if (s.type == Type::AsciiString)
    return QString::fromLatin1(reinterpret_cast<const char*>(s.payload), qsizetype(s.length));
  if (s.type == Type::Utf16String) {
    QString out(qsizetype(s.count), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (uint64_t i = 0; i < s.count; ++i) d[i] = char16_t((s.payload[2 * i] << 8) | s.payload[2 * i + 1]);
    return out;
  }
  return {};
}

QByteArray BinaryPlistReader::data(const Object& d) {
  if (d.type != Type::Data && !d.isString()) return {};
  return QByteArray(reinterpret_cast<const char*>(d.payload), qsizetype(d.length));
}

}  // namespace skylark
