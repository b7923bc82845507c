// Rebuilds a value tree from the platform's keyed archive, and the coder objects read fields from.
#include "platform/foundation/KeyedArchiveDecoder.h"

#include "platform/foundation/ArchiveReader.h"

#include <QTimeZone>

#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace skylark {

namespace {

using Plist = BinaryPlistReader;
// Levels of decodeUid() that may be open at once. Each level recurses on the native stack, so this
// bounds stack use: 512 nested objects are read, a 513th fails.
constexpr int kMaxDepth = 512;
const QString kArchiveDomain = QStringLiteral("com.skylark.archive");

// The general comparison, for names or keys that cannot be matched byte for byte. A name object
// that is not a string equals no key.
bool keyEquals(const Plist::Object& k, QAnyStringView key) {
  if (k.type == Plist::Type::AsciiString)
    return QAnyStringView::equal(QLatin1StringView(reinterpret_cast<const char*>(k.payload), qsizetype(k.length)), key);
  if (k.type == Plist::Type::Utf16String) return QAnyStringView::equal(Plist::string(k), key);
  return false;
}

// Field names are the program's ASCII literals and the archiver writes them as one-byte strings,
// so most look-ups are a plain byte comparison; any other pairing takes Qt's general one.
struct Probe {
  const char* bytes = nullptr;
  qsizetype size = 0;
  // While true, bytes and size are unset and keyEquals() must be used.
  bool general = true;
};

// Names are a few bytes long: whole words are read, the last one overlapping the one before.
template <class Word>
Word load(const void* p) {
  // Copied rather than dereferenced, because names in the archive may start at any alignment.
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// ORs all bytes together and tests the top bits once. With 11 bytes it reads bytes 0 to 7, then 3
// to 10; with 5 it reads 0 to 3, then 1 to 4. Under 4 bytes it goes one by one, and an empty text
// counts as ASCII.
bool isAscii(const char* d, qsizetype n) {
  uint64_t high = 0;
  if (n >= 8) {
    for (qsizetype i = 0; i + 8 <= n; i += 8) high |= load<uint64_t>(d + i);
    high |= load<uint64_t>(d + n - 8);
  } else if (n >= 4) {
    high = load<uint32_t>(d) | load<uint32_t>(d + n - 4);
  } else {
    for (qsizetype i = 0; i < n; ++i) high |= uint8_t(d[i]);
  }
  return (high & 0x8080808080808080ull) == 0;
}

// Both sides must hold n bytes, so the caller compares lengths first. The overlapping last word
// stays inside the text: for 11 bytes it starts at 3, never reading past the end.
bool sameBytes(const uint8_t* a, const char* b, qsizetype n) {
  if (n >= 8) {
    for (qsizetype i = 0; i + 8 <= n; i += 8)
      if (load<uint64_t>(a + i) != load<uint64_t>(b + i)) return false;
    return load<uint64_t>(a + n - 8) == load<uint64_t>(b + n - 8);
  }
  if (n >= 4) return load<uint32_t>(a) == load<uint32_t>(b) && load<uint32_t>(a + n - 4) == load<uint32_t>(b + n - 4);
  for (qsizetype i = 0; i < n; ++i)
    if (char(a[i]) != b[i]) return false;
  return true;
}

Probe probeOf(QAnyStringView key) {
  Probe p;
  // visit() hands over the key in its real encoding. A UTF-16 key, or a UTF-8 one with non-ASCII
  // bytes, leaves the probe general.
  key.visit([&p](auto view) {
    using View = decltype(view);
    if constexpr (!std::is_same_v<View, QStringView>) {
      const char* d = reinterpret_cast<const char*>(view.data());
      // The archive's one-byte strings read as Latin-1: Latin-1 matches byte for byte, UTF-8
      // only while it is ASCII.
      if constexpr (!std::is_same_v<View, QLatin1StringView>)
        if (!isAscii(d, view.size())) return;
      p.bytes = d;
      p.size = view.size();
      p.general = false;
    }
  });
  return p;
}

// "r g b [a]" or "w [a]" as text, possibly NUL-terminated.
QList<double> componentsOf(const QByteArray& text) {
  // Reading stops at a NUL, at the first part that is not a finite number, or after four numbers:
  // "0.5 0.25 x 1" gives 0.5 and 0.25. Empty text gives an empty list, and callers fill the gaps
  // with defaults.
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
  // Archived dates count seconds from the start of 2001 UTC, Qt's from 1970; the constant is the
  // distance between them. An input of 1.5 becomes 978307201500 ms.
  return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + 978307200.0) * 1000.0)), Qt::UTC);
}

}  // namespace

void KeyedArchiveDecoder::fail(const QString& why) {
  // Only the first failure is kept, as later ones tend to follow from it. Nothing is thrown:
  // callers return empty values until unarchive() drops the result.
  if (error_.ok()) error_ = Error(kArchiveDomain, 1, QStringLiteral("Damaged archive: %1").arg(why));
}

// Error, slots, classes and name memo are not reset here, so one decoder serves one archive.
ArchiveValue KeyedArchiveDecoder::unarchive(QByteArrayView bytes, Error* error) {
  ArchiveValue root;
  Error opened = plist_.open(bytes);
  if (!opened.ok()) {
    error_ = opened;
  } else {
    Plist::Object top, archiver, topDict, rootRef;
    uint64_t index = 0;
    // Each test uses what the one before it found, and `index` is reused from step to step, so the
    // order matters. The archiver's name is checked before the object table is trusted to have the
    // expected layout.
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
      // One slot for each entry of "$objects", sized before the first decodeUid(), which holds a
      // reference to its slot while it recurses.
      slots_.resize(size_t(objects_.count));
      classes_.reserve(16);
      fields_.reserve(64);
      root = decodeUid(uint64_t(rootRef.intValue));
    }
  }
  if (error) *error = error_;
  // A failure deep in the tree leaves holes in `root`, so the whole of it is given up.
  return error_.ok() ? root : ArchiveValue();
}

ArchiveValue KeyedArchiveDecoder::decodeUid(uint64_t uid) {
  // UID 0 is the archive's null and gives an empty value without an error. After a failure every
  // reference does the same, which ends the recursion quickly.
  if (failed() || uid == 0) return {};
  if (uid >= objects_.count) {
    fail(QStringLiteral("reference %1 outside the %2 objects").arg(uid).arg(objects_.count));
    return {};
  }
  Slot& slot = slots_[size_t(uid)];
  // An object referred to from several places is decoded once; later references get the stored
  // value.
  if (slot.state == 2) return slot.value;
  // State 1 means the object is still being decoded further up the call stack. If object 3 holds 5
  // and 5 refers back to 3, the second arrival at 3 ends here instead of recursing without end.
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
  // A UID is a position in "$objects", not a property list index; elementRef() turns the one into
  // the other. Mixing them up would read an unrelated object.
  if (!plist_.elementRef(objects_, uid, &index) || !plist_.object(index, &o)) {
    fail(QStringLiteral("object %1 cannot be read").arg(uid));
    return {};
  }
  // Must be set before the recursion, or a cycle would not be noticed.
  slot.state = 1;
  ++depth_;
  ArchiveValue value = o.type == Plist::Type::Dictionary ? decodeRecord(o) : decodeScalar(o);
  --depth_;
  // slots_ is never resized while decoding, so the reference is still good.
  slot.value = failed() ? ArchiveValue() : std::move(value);
  slot.state = 2;
  return slot.value;
}

ArchiveValue KeyedArchiveDecoder::decodeScalar(const Plist::Object& o) {
  switch (o.type) {
    case Plist::Type::Null: return {};
    case Plist::Type::Bool: return o.boolValue;
    case Plist::Type::Integer: return qint64(o.intValue);
    // The stored width decides the value's type: a 4-byte real stays a float, so it is not passed
    // off as a double.
    case Plist::Type::Real: return o.realBytes == 4 ? ArchiveValue(float(o.realValue)) : ArchiveValue(o.realValue);
    case Plist::Type::Date: return dateFromReference(o.realValue);
    case Plist::Type::Data: return Plist::data(o);
    case Plist::Type::AsciiString:
    case Plist::Type::Utf16String: {
      // The first entry of "$objects" is the null marker, never a string of the archive.
      return Plist::string(o);
    }
    default:
      // A plain array or a bare UID standing directly in the object table lands here; lists of an
      // archive are records with a class.
      fail(QStringLiteral("an object of unexpected kind"));
      return {};
  }
}

ArchiveValue KeyedArchiveDecoder::decodeField(uint64_t plistIndex) {
  // Most fields refer to an object of the archive.
  if (uint64_t uid = 0; plist_.uid(plistIndex, &uid)) return decodeUid(uid);
  Plist::Object o;
  if (!plist_.object(plistIndex, &o)) {
    fail(QStringLiteral("a field cannot be read"));
    return {};
  }
  if (o.type == Plist::Type::Uid) return decodeUid(uint64_t(o.intValue));
  // A container written inline is not how an object is archived. It reads as an empty value and,
  // unlike in decodeScalar(), does not fail the archive.
  if (o.type == Plist::Type::Array || o.type == Plist::Type::Set || o.type == Plist::Type::Dictionary) return {};
  return decodeScalar(o);
}

KeyedArchiveDecoder::Fields KeyedArchiveDecoder::readFields(const Plist::Object& record) {
  // Positions, not pointers: fields_ may reallocate as nested records push their names.
  Fields f{fields_.size(), fields_.size()};
  // A name that cannot be read ends the list: a look-up never reaches past it.
  for (uint64_t i = 0; i < record.count; ++i) {
    uint64_t keyIndex = 0;
    if (!plist_.elementRef(record, i, &keyIndex)) break;
    // Records of one class share their name objects: each is parsed once.
    NameMemo& memo = names_[keyIndex % kNameMemo];
    if (memo.index != keyIndex + 1) {
      Plist::Object k;
      if (!plist_.object(keyIndex, &k)) break;
      memo.index = keyIndex + 1;
      memo.name = {k.payload, k.length, k.type};
    }
    // Keys that are not strings are pushed too, though they match nothing: entry i must stay the
    // name of field i, as findField() works out the value's place from it.
    fields_.push_back(memo.name);
  }
  f.last = fields_.size();
  return f;
}

// Goes through the names in archive order, so the first of two equal names wins. On success
// `index` is the plist index of the value, not a UID.
bool KeyedArchiveDecoder::findField(Fields f, const Plist::Object& record, QAnyStringView key, uint64_t* index) const {
  const Probe probe = probeOf(key);
  for (size_t i = f.first; i < f.last; ++i) {
    const FieldName& name = fields_[i];
    bool match = false;
    if (!probe.general && name.type == Plist::Type::AsciiString) {
      match = qsizetype(name.length) == probe.size && sameBytes(name.payload, probe.bytes, probe.size);
    } else {
      Plist::Object k;
      k.type = name.type;
      k.payload = name.payload;
      k.length = name.length;
      // The count is in characters: a UTF-16 name of 12 bytes has 6 units.
      k.count = name.type == Plist::Type::Utf16String ? name.length / 2 : name.length;
      match = keyEquals(k, key);
    }
    // A dictionary stores all its key references, then all its value references. In a record of 3
    // fields, a match on the second name (offset 1) has its value at reference 3 + 1 = 4.
    if (match) return plist_.elementRef(record, record.count + (i - f.first), index);
  }
  return false;
}

// Finds what a record's "$class" stands for, working it out once for each class UID. Returns null
// after fail(). The pointer is good only until another class is added to classes_.
const KeyedArchiveDecoder::ClassInfo* KeyedArchiveDecoder::classOf(Fields fields, const Plist::Object& record) {
  uint64_t index = 0;
  if (!findField(fields, record, "$class", &index)) {
    fail(QStringLiteral("an object without a class"));
    return nullptr;
  }
  uint64_t uid = 0;
  if (!plist_.uid(index, &uid)) {
    fail(QStringLiteral("an object without a class"));
    return nullptr;
  }
  // The few classes of an archive are searched in a row, which saves comparing names again for
  // each record.
  for (const ClassInfo& c : classes_)
    if (c.uid == uid) return &c;
  // Only "$classname" is consulted, not the chain of superclasses, so a subclass of a known class
  // needs a table entry or a registered decoder of its own.
  Plist::Object classRecord, name;
  if (uid >= objects_.count || !plist_.elementRef(objects_, uid, &index) || !plist_.object(index, &classRecord) ||
      !plist_.lookup(classRecord, "$classname", &index) || !plist_.object(index, &name) || !name.isString()) {
    fail(QStringLiteral("a class record cannot be read"));
    return nullptr;
  }
  ClassInfo info;
  info.uid = uid;
  static constexpr struct {
    std::string_view name;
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
  // The platform's own classes all begin with "NS"; the program's never need the table.
  const bool platformName = name.type != Plist::Type::AsciiString || (name.length > 2 && name.payload[0] == 'N' && name.payload[1] == 'S');
  for (const auto& b : builtins)
    if (platformName && plist_.equals(name, b.name)) {
      info.kind = b.kind;
      info.isMutable = b.isMutable;
      break;
    }
  info.name = name;
  // The table comes first, so a decoder registered under one of its names would not be reached.
  if (info.kind == Kind::Unknown) {
    // fromRawData() wraps the name's bytes without copying them; utf8 serves only for the look-up
    // and must not outlive them.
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

// Collects the UIDs of a list field without decoding them. False when the field is missing, is not
// an array or has an element that is not a UID; `out` may then be partly filled and must not be
// used.
bool KeyedArchiveDecoder::uidList(Fields fields, const Plist::Object& record, QAnyStringView key, std::vector<uint64_t>* out) {
  uint64_t index = 0;
  Plist::Object list;
  if (!findField(fields, record, key, &index) || !plist_.object(index, &list) || list.type != Plist::Type::Array) return false;
  out->clear();
  out->reserve(size_t(list.count));
  for (uint64_t i = 0; i < list.count; ++i) {
    uint64_t uid = 0;
    if (!plist_.elementRef(list, i, &index) || !plist_.uid(index, &uid)) return false;
    out->push_back(uid);
  }
  return true;
}

ArchiveValue KeyedArchiveDecoder::decodeRecord(const Plist::Object& record) {
  const Fields fields = readFields(record);
  // Nested records stack their names above these and take them off again before returning.
  struct Unstack {
    std::vector<FieldName>& names;
    size_t size;
    // Runs on every way out, failures included. Without it, names of finished records would pile
    // up in fields_ for the rest of the archive.
    ~Unstack() { names.resize(size); }
  } unstack{fields_, fields.first};
  const ClassInfo* found = classOf(fields, record);
  if (!found) return {};
  // classes_ may grow while nested objects are read; keep what is needed by value.
  const Kind kind = found->kind;
  const bool isMutable = found->isMutable;
  const Plist::Object className = found->name;
  // classes_ keeps the decoder alive for the whole unarchiving.
  const ArchiveRegistry::Decoder* const decoder = found->decoder.get();
  uint64_t index = 0;
  Plist::Object field;
  switch (kind) {
    case Kind::Array:
    case Kind::Set: {
      std::vector<uint64_t> uids;
      if (!uidList(fields, record, "NS.objects", &uids)) {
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
      // Keys and values are two parallel lists, paired by position, so unequal lengths make the
      // record unusable.
      if (!uidList(fields, record, "NS.keys", &keys) || !uidList(fields, record, "NS.objects", &values) || keys.size() != values.size()) {
        fail(QStringLiteral("a dictionary whose keys and objects do not pair up"));
        return {};
      }
      ArchiveDictionary entries;
      entries.reserve(qsizetype(keys.size()));
      for (size_t i = 0; i < keys.size() && !failed(); ++i) {
        // Decoded in its own statement because C++ does not fix the order in which two arguments
        // are evaluated; the key is read before its value on every compiler.
        ArchiveValue k = decodeUid(keys[i]);
        entries.append(k, decodeUid(values[i]));
      }
      return ArchiveValue::dictionary(std::move(entries), isMutable);
    }
    case Kind::String:
    case Kind::Data: {
      const char* key = kind == Kind::String ? "NS.string" : "NS.data";
      if (!findField(fields, record, key, &index) || !plist_.object(index, &field)) {
        fail(QStringLiteral("a %1 without its content").arg(QLatin1String(kind == Kind::String ? "string" : "data object")));
        return {};
      }
      // The content may stand in the record itself or be a reference to another object. A
      // reference to null gives an empty value, which the type tests below reject.
      ArchiveValue inner = field.type == Plist::Type::Uid ? decodeUid(uint64_t(field.intValue)) : decodeScalar(field);
      if (kind == Kind::String) {
        if (inner.type() != ArchiveValue::Type::String) {
          fail(QStringLiteral("a string whose content is not text"));
          return {};
        }
        // An immutable string is just its content; only the mutable kind needs a value of its own
        // type.
        return isMutable ? ArchiveValue::mutableString(inner.toString()) : inner;
      }
      if (inner.type() != ArchiveValue::Type::Data) {
        fail(QStringLiteral("a data object whose content is not data"));
        return {};
      }
      return isMutable ? ArchiveValue::mutableData(inner.toData()) : inner;
    }
    case Kind::Date: {
      if (!findField(fields, record, "NS.time", &index) || !plist_.object(index, &field) ||
          (field.type != Plist::Type::Real && field.type != Plist::Type::Integer)) {
        fail(QStringLiteral("a date without its time"));
        return {};
      }
      const QDateTime d = dateFromReference(field.type == Plist::Type::Real ? field.realValue : double(field.intValue));
      // A missing time fails the archive, but one out of range, such as 2e11 seconds, only gives
      // an empty value.
      return d.isValid() ? ArchiveValue(d) : ArchiveValue();
    }
    case Kind::Null: return {};
    case Kind::Color: {
      ArchiveReader coder(*this, record, className, fields.first, fields.last);
      const qint64 space = coder.decodeInt64("NSColorSpace");
      ArchiveColor c;
      if (space == 1 || space == 2) {
        // The components may be stored as data or as a string; the string is the fallback. Missing
        // colours become 0 and a missing alpha 1, so "0.5 0.25" gives red 0.5, green 0.25, blue 0,
        // alpha 1.
        const QList<double> v = componentsOf(coder.decodeData("NSRGB", coder.decodeString("NSRGB").toLatin1()));
        c.red = v.value(0);
        c.green = v.value(1);
        c.blue = v.value(2);
        c.alpha = v.value(3, 1.0);
        c.colorSpace = int(space);
      } else if (space == 3 || space == 4) {
        const QList<double> v = componentsOf(coder.decodeData("NSWhite", coder.decodeString("NSWhite").toLatin1()));
        // Grey is spread over the three channels and its space mapped to the RGB one: "0.4 0.8" in
        // space 3 gives 0.4 for each colour, alpha 0.8 and space 1.
        c.red = c.green = c.blue = v.value(0);
        c.alpha = v.value(1, 1.0);
        c.colorSpace = space == 3 ? 1 : 2;
      } else {
        return {};  // other colour forms (catalogue, pattern) have no RGB value here: no colour
      }
      return c;
    }
    case Kind::Registered: {
      // The reader looks names up in this record's part of fields_, which is taken off on return.
      // A registered decoder must read its fields during the call and not keep the reader.
      ArchiveReader coder(*this, record, className, fields.first, fields.last);
      std::shared_ptr<Archivable> object = (*decoder)(coder);
      // The decoder may have called fail() or met a damaged field and still returned an object;
      // that object is dropped.
      return failed() ? ArchiveValue() : ArchiveValue(std::move(object));
    }
    case Kind::Unknown: break;
  }
  return {};
}

// Searches only this record's names, even while nested records have theirs stacked above.
bool ArchiveReader::find(QAnyStringView key, uint64_t* index) const {
  return decoder_.findField({firstField_, lastField_}, record_, key, index);
}

// Tells only whether the name is present: a field referring to null counts, though decode() gives
// an empty value for it.
bool ArchiveReader::contains(QAnyStringView key) const {
  uint64_t index = 0;
  return find(key, &index);
}

// An absent field is no error, so a decoder can accept records written without it. A field that is
// present but damaged fails the whole archive.
ArchiveValue ArchiveReader::decode(QAnyStringView key) const {
  uint64_t index = 0;
  return find(key, &index) ? decoder_.decodeField(index) : ArchiveValue();
}

// In these typed readers an absent field and a null one reach the conversion as the same empty
// value; use contains() where the difference matters.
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

// Reads the names from the property list again, skipping those that are unreadable or not text.
// "$class" is left out, being the archiver's own entry and not a field of the object.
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

// Lets a registered decoder reject its record; the whole unarchiving then ends with an error, this
// reason included if it was the first.
void ArchiveReader::fail(const QString& reason) const { decoder_.fail(reason); }

}  // namespace skylark
