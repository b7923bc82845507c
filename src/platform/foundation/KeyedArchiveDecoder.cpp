// Rebuilds a value tree from the platform's keyed archive, and the coder objects read fields from.
#include "platform/foundation/KeyedArchiveDecoder.h"

#include "platform/foundation/ArchiveReader.h"

#include <QTimeZone>

#include <cmath>

namespace skylark {

namespace {

using Plist = BinaryPlistReader;
constexpr int kMaxDepth = 512;
const QString kArchiveDomain = QStringLiteral("com.skylark.archive");

bool keyEquals(const Plist::Object& k, QAnyStringView key) {
  if (k.type == Plist::Type::AsciiString)
    return QAnyStringView::equal(QLatin1StringView(reinterpret_cast<const char*>(k.payload), qsizetype(k.length)), key);
  if (k.type == Plist::Type::Utf16String) return QAnyStringView::equal(Plist::string(k), key);
  return false;
}

// "r g b [a]" or "w [a]" as text, possibly NUL-terminated.
QList<double> componentsOf(const QByteArray& text) {
  QList<double> out;
  const qsizetype nul = text.indexOf('\0');
  for (const QByteArray& part : (nul >= 0 ? text.left(nul) : text).simplified().split(' ')) {
    bool ok = false;
    const double v = part.toDouble(&ok);
    if (!ok || !std::isfinite(v)) break;
    out.append(v);
    if (out.size() == 4) break;
  }
  return out;
}

QDateTime dateFromReference(double seconds) {
  // Beyond ±10^11 s (some 3,000 years) a date has no QDateTime worth keeping.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return {};
  return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + 978307200.0) * 1000.0)), Qt::UTC);
}

}  // namespace

void KeyedArchiveDecoder::fail(const QString& why) {
  if (error_.ok()) error_ = Error(kArchiveDomain, 1, QStringLiteral("Damaged archive: %1").arg(why));
}

ArchiveValue KeyedArchiveDecoder::unarchive(QByteArrayView bytes, Error* error) {
  ArchiveValue root;
  Error opened = plist_.open(bytes);
  if (!opened.ok()) {
    error_ = opened;
  } else {
    Plist::Object top, archiver, topDict, rootRef;
    uint64_t index = 0;
    if (!plist_.object(plist_.topObject(), &top) || top.type != Plist::Type::Dictionary) {
      fail(QStringLiteral("the top object is not a dictionary"));
    } else if (!plist_.lookup(top, "$archiver", &index) || !plist_.object(index, &archiver) ||
               !plist_.equals(archiver, "NSKeyedArchiver")) {
      fail(QStringLiteral("not a keyed archive"));
    } else if (!plist_.lookup(top, "$objects", &index) || !plist_.object(index, &objects_) ||
               objects_.type != Plist::Type::Array || objects_.count == 0) {
      fail(QStringLiteral("no object table"));
    } else if (!plist_.lookup(top, "$top", &index) || !plist_.object(index, &topDict) ||
               !plist_.lookup(topDict, "root", &index) || !plist_.object(index, &rootRef) ||
               rootRef.type != Plist::Type::Uid) {
      fail(QStringLiteral("no root object"));
    } else {
      slots_.resize(size_t(objects_.count));
      root = decodeUid(uint64_t(rootRef.intValue));
    }
  }
  if (error) *error = error_;
  return error_.ok() ? root : ArchiveValue();
}

ArchiveValue KeyedArchiveDecoder::decodeUid(uint64_t uid) {
  if (failed() || uid == 0) return {};
  if (uid >= objects_.count) {
    fail(QStringLiteral("reference %1 outside the %2 objects").arg(uid).arg(objects_.count));
    return {};
  }
  Slot& slot = slots_[size_t(uid)];
  if (slot.state == 2) return slot.value;
  if (slot.state == 1) {
    fail(QStringLiteral("object %1 refers to itself").arg(uid));
    return {};
  }
  if (depth_ >= kMaxDepth) {
    fail(QStringLiteral("objects nested too deeply"));
    return {};
  }
  uint64_t index = 0;
  Plist::Object o;
  if (!plist_.elementRef(objects_, uid, &index) || !plist_.object(index, &o)) {
    fail(QStringLiteral("object %1 cannot be read").arg(uid));
    return {};
  }
  slot.state = 1;
  ++depth_;
  ArchiveValue value = o.type == Plist::Type::Dictionary ? decodeRecord(o) : decodeScalar(o);
  --depth_;
  // slots_ is never resized while decoding, so the reference is still good.
  slot.value = failed() ? ArchiveValue() : value;
  slot.state = 2;
  return slot.value;
}

ArchiveValue KeyedArchiveDecoder::decodeScalar(const Plist::Object& o) {
  switch (o.type) {
    case Plist::Type::Null: return {};
    case Plist::Type::Bool: return o.boolValue;
    case Plist::Type::Integer: return qint64(o.intValue);
    case Plist::Type::Real: return o.realBytes == 4 ? ArchiveValue(float(o.realValue)) : ArchiveValue(o.realValue);
    case Plist::Type::Date: return dateFromReference(o.realValue);
    case Plist::Type::Data: return Plist::data(o);
    case Plist::Type::AsciiString:
    case Plist::Type::Utf16String: {
      // The first entry of "$objects" is the null marker, never a string of the archive.
      return Plist::string(o);
    }
    default:
      fail(QStringLiteral("an object of unexpected kind"));
      return {};
  }
}

ArchiveValue KeyedArchiveDecoder::decodeField(uint64_t plistIndex) {
  Plist::Object o;
  if (!plist_.object(plistIndex, &o)) {
    fail(QStringLiteral("a field cannot be read"));
    return {};
  }
  if (o.type == Plist::Type::Uid) return decodeUid(uint64_t(o.intValue));
  if (o.type == Plist::Type::Array || o.type == Plist::Type::Set || o.type == Plist::Type::Dictionary) return {};
  return decodeScalar(o);
}

const KeyedArchiveDecoder::ClassInfo* KeyedArchiveDecoder::classOf(const Plist::Object& record) {
  uint64_t index = 0;
  Plist::Object ref;
  if (!plist_.lookup(record, "$class", &index) || !plist_.object(index, &ref) || ref.type != Plist::Type::Uid) {
    fail(QStringLiteral("an object without a class"));
    return nullptr;
  }
  const uint64_t uid = uint64_t(ref.intValue);
  for (const ClassInfo& c : classes_)
    if (c.uid == uid) return &c;
  Plist::Object classRecord, name;
  if (uid >= objects_.count || !plist_.elementRef(objects_, uid, &index) || !plist_.object(index, &classRecord) ||
      !plist_.lookup(classRecord, "$classname", &index) || !plist_.object(index, &name) || !name.isString()) {
    fail(QStringLiteral("a class record cannot be read"));
    return nullptr;
  }
  ClassInfo info;
  info.uid = uid;
  static const struct {
    const char* name;
    Kind kind;
    bool isMutable;
  } builtins[] = {
      {"NSArray", Kind::Array, false},          {"NSMutableArray", Kind::Array, true},
      {"NSDictionary", Kind::Dictionary, false}, {"NSMutableDictionary", Kind::Dictionary, true},
      {"NSString", Kind::String, false},         {"NSMutableString", Kind::String, true},
      {"NSData", Kind::Data, false},             {"NSMutableData", Kind::Data, true},
      {"NSSet", Kind::Set, false},               {"NSMutableSet", Kind::Set, true},
      {"NSDate", Kind::Date, false},             {"NSNull", Kind::Null, false},
      {"NSColor", Kind::Color, false},
  };
  for (const auto& b : builtins)
    if (plist_.equals(name, b.name)) {
      info.kind = b.kind;
      info.isMutable = b.isMutable;
      break;
    }
  info.name = name;
  if (info.kind == Kind::Unknown) {
    const QByteArray utf8 = name.type == Plist::Type::AsciiString ? QByteArray::fromRawData(reinterpret_cast<const char*>(name.payload), qsizetype(name.length))
                                                                    : Plist::string(name).toUtf8();
    info.decoder = registry_.find(utf8);
    if (!info.decoder) {
      fail(QStringLiteral("unknown class \"%1\"").arg(Plist::string(name).left(100)));
      return nullptr;
    }
    info.kind = Kind::Registered;
  }
  classes_.push_back(std::move(info));
  return &classes_.back();
}

bool KeyedArchiveDecoder::uidList(const Plist::Object& record, const char* key, std::vector<uint64_t>* out) {
  uint64_t index = 0;
  Plist::Object list;
  if (!plist_.lookup(record, key, &index) || !plist_.object(index, &list) || list.type != Plist::Type::Array) return false;
  out->clear();
  out->reserve(size_t(list.count));
  for (uint64_t i = 0; i < list.count; ++i) {
    Plist::Object item;
    if (!plist_.elementRef(list, i, &index) || !plist_.object(index, &item) || item.type != Plist::Type::Uid) return false;
    out->push_back(uint64_t(item.intValue));
  }
  return true;
}

ArchiveValue KeyedArchiveDecoder::decodeRecord(const Plist::Object& record) {
  const ClassInfo* found = classOf(record);
  if (!found) return {};
  // classes_ may grow while nested objects are read; keep what is needed by value.
  const Kind kind = found->kind;
  const bool isMutable = found->isMutable;
  const Plist::Object className = found->name;
  const std::shared_ptr<const ArchiveRegistry::Decoder> decoder = found->decoder;
  uint64_t index = 0;
  Plist::Object field;
  switch (kind) {
    case Kind::Array:
    case Kind::Set: {
      std::vector<uint64_t> uids;
      if (!uidList(record, "NS.objects", &uids)) {
        fail(QStringLiteral("an array without its objects"));
        return {};
      }
      QList<ArchiveValue> items;
      items.reserve(qsizetype(uids.size()));
      for (uint64_t uid : uids) items.append(decodeUid(uid));
      return kind == Kind::Set ? ArchiveValue::set(std::move(items), isMutable) : ArchiveValue::array(std::move(items), isMutable);
    }
    case Kind::Dictionary: {
      std::vector<uint64_t> keys, values;
      if (!uidList(record, "NS.keys", &keys) || !uidList(record, "NS.objects", &values) || keys.size() != values.size()) {
        fail(QStringLiteral("a dictionary whose keys and objects do not pair up"));
        return {};
      }
      ArchiveDictionary entries;
      entries.reserve(qsizetype(keys.size()));
      for (size_t i = 0; i < keys.size() && !failed(); ++i) {
        ArchiveValue k = decodeUid(keys[i]);
        entries.append(k, decodeUid(values[i]));
      }
      return ArchiveValue::dictionary(std::move(entries), isMutable);
    }
    case Kind::String:
    case Kind::Data: {
      const char* key = kind == Kind::String ? "NS.string" : "NS.data";
      if (!plist_.lookup(record, key, &index) || !plist_.object(index, &field)) {
        fail(QStringLiteral("a %1 without its content").arg(QLatin1String(kind == Kind::String ? "string" : "data object")));
        return {};
      }
      ArchiveValue inner = field.type == Plist::Type::Uid ? decodeUid(uint64_t(field.intValue)) : decodeScalar(field);
      if (kind == Kind::String) {
        if (inner.type() != ArchiveValue::Type::String) {
          fail(QStringLiteral("a string whose content is not text"));
          return {};
        }
        return isMutable ? ArchiveValue::mutableString(inner.toString()) : inner;
      }
      if (inner.type() != ArchiveValue::Type::Data) {
        fail(QStringLiteral("a data object whose content is not data"));
        return {};
      }
      return isMutable ? ArchiveValue::mutableData(inner.toData()) : inner;
    }
    case Kind::Date: {
      if (!plist_.lookup(record, "NS.time", &index) || !plist_.object(index, &field) ||
          (field.type != Plist::Type::Real && field.type != Plist::Type::Integer)) {
        fail(QStringLiteral("a date without its time"));
        return {};
      }
      const QDateTime d = dateFromReference(field.type == Plist::Type::Real ? field.realValue : double(field.intValue));
      return d.isValid() ? ArchiveValue(d) : ArchiveValue();
    }
    case Kind::Null: return {};
    case Kind::Color: {
      ArchiveReader coder(*this, record, className);
      const qint64 space = coder.decodeInt64("NSColorSpace");
      ArchiveColor c;
      if (space == 1 || space == 2) {
        const QList<double> v = componentsOf(coder.decodeData("NSRGB", coder.decodeString("NSRGB").toLatin1()));
        c.red = v.value(0);
        c.green = v.value(1);
        c.blue = v.value(2);
        c.alpha = v.value(3, 1.0);
        c.colorSpace = int(space);
      } else if (space == 3 || space == 4) {
        const QList<double> v = componentsOf(coder.decodeData("NSWhite", coder.decodeString("NSWhite").toLatin1()));
        c.red = c.green = c.blue = v.value(0);
        c.alpha = v.value(1, 1.0);
        c.colorSpace = space == 3 ? 1 : 2;
      } else {
        return {};  // other colour forms (catalogue, pattern) have no RGB value here: no colour
      }
      return c;
    }
    case Kind::Registered: {
      ArchiveReader coder(*this, record, className);
      std::shared_ptr<Archivable> object = (*decoder)(coder);
      return failed() ? ArchiveValue() : ArchiveValue(std::move(object));
    }
    case Kind::Unknown: break;
  }
  return {};
}

bool ArchiveReader::find(QAnyStringView key, uint64_t* index) const {
  const Plist& plist = decoder_.plist();
  for (uint64_t i = 0; i < record_.count; ++i) {
    uint64_t keyIndex = 0;
    Plist::Object k;
    if (!plist.elementRef(record_, i, &keyIndex) || !plist.object(keyIndex, &k)) return false;
    if (keyEquals(k, key)) return plist.elementRef(record_, record_.count + i, index);
  }
  return false;
}

bool ArchiveReader::contains(QAnyStringView key) const {
  uint64_t index = 0;
  return find(key, &index);
}

ArchiveValue ArchiveReader::decode(QAnyStringView key) const {
  uint64_t index = 0;
  return find(key, &index) ? decoder_.decodeField(index) : ArchiveValue();
}

qint64 ArchiveReader::decodeInt64(QAnyStringView key, qint64 defaultValue) const { return decode(key).toInt64(defaultValue); }
bool ArchiveReader::decodeBool(QAnyStringView key, bool defaultValue) const { return decode(key).toBool(defaultValue); }
double ArchiveReader::decodeDouble(QAnyStringView key, double defaultValue) const { return decode(key).toDouble(defaultValue); }
float ArchiveReader::decodeFloat(QAnyStringView key, float defaultValue) const { return decode(key).toFloat(defaultValue); }
QString ArchiveReader::decodeString(QAnyStringView key, const QString& defaultValue) const {
  return decode(key).toString(defaultValue);
}
QByteArray ArchiveReader::decodeData(QAnyStringView key, const QByteArray& defaultValue) const {
  return decode(key).toData(defaultValue);
}
QDateTime ArchiveReader::decodeDate(QAnyStringView key, const QDateTime& defaultValue) const {
  return decode(key).toDateTime(defaultValue);
}

QStringList ArchiveReader::keys() const {
  QStringList out;
  const Plist& plist = decoder_.plist();
  for (uint64_t i = 0; i < record_.count; ++i) {
    uint64_t keyIndex = 0;
    Plist::Object k;
    if (!plist.elementRef(record_, i, &keyIndex) || !plist.object(keyIndex, &k) || !k.isString()) continue;
    if (!plist.equals(k, "$class")) out.append(Plist::string(k));
  }
  return out;
}

void ArchiveReader::fail(const QString& reason) const { decoder_.fail(reason); }

}  // namespace skylark
