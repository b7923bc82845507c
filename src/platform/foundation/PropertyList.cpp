// XML and binary property-list files as QVariant trees: written by libplist, read by our own
// readers, with libplist's XML reader for what the direct one declines.
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/VariantKind.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include "platform/foundation/BinaryPlistReader.h"
#include "platform/foundation/XmlPlistReader.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace skylark {

namespace {

// Converts between property-list bytes and QVariant trees. Reading looks at the first eight bytes:
// binary data goes through BinaryPlistReader and binaryToVariant, while XML goes to XmlPlistReader
// first and, if declined, through a nesting check to libplist and toVariant. Writing builds a
// libplist tree with fromVariant, has libplist serialise it, and saves the bytes through
// QSaveFile. The recursive converters carry a depth and stop beyond kMaxDepth. Errors use code 1
// for damaged input, 2 for values that cannot be written, 3 for too much nesting, 4 for reading a
// file and 5 for writing one.
const QString kPlistDomain = QStringLiteral("com.skylark.plist");
constexpr int kMaxDepth = 512;
constexpr qint64 kReferenceEpochSeconds = 978307200;  // 2001-01-01 in Unix time

// Frees a whole tree from its root, so a PlistPtr may hold only a root: a node already attached to
// an array or dictionary belongs to its parent.
struct PlistFree {
  void operator()(void* p) const { plist_free(plist_t(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Error plistError(int code, const QString& text) { return Error(kPlistDomain, code, text); }

// libplist's readers and plist_free recurse once per level: refuse runaway nesting before parsing.
int xmlNestingDepth(QByteArrayView data) {
  // Counts open array and dict tags without parsing anything else.
  // "<array><dict/><array></array></array>" gives 2, because the self-closing dict opens no level.
  int depth = 0, deepest = 0;
  const char* p = data.data();
  const char* end = p + data.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p))))) {
    ++p;
    const bool closing = p < end && *p == '/';
    const char* name = closing ? p + 1 : p;
    size_t len = 0;
    if (end - name >= 5 && std::memcmp(name, "array", 5) == 0) len = 5;
    else if (end - name >= 4 && std::memcmp(name, "dict", 4) == 0) len = 4;
    if (!len) continue;
    const char* after = name + len;
    // The name has to end here, otherwise a longer one such as "dictionary" would count as "dict".
    if (after < end && *after != '>' && *after != '/' && *after != ' ' && *after != '\t' && *after != '\r' && *after != '\n') continue;
    const char* close = static_cast<const char*>(std::memchr(after, '>', size_t(end - after)));
    const bool selfClosing = close && close > after && close[-1] == '/';
    // A stray closing tag leaves the depth at 0, so it cannot hide levels opened later.
    if (closing) depth = depth > 0 ? depth - 1 : 0;
    else if (!selfClosing) deepest = std::max(deepest, ++depth);
  }
  return deepest;
}

// Binary files go through our own bounds-checked reader: libplist asserts (and so aborts the
// program) on strings and keys that hold a NUL byte.
QVariant binaryToVariant(const BinaryPlistReader& plist, uint64_t index, std::vector<uint8_t>& active, int depth, Error* error) {
  using Plist = BinaryPlistReader;
  Plist::Object o;
  if (depth > kMaxDepth) {
    *error = plistError(3, QStringLiteral("Property list nested too deeply"));
    return {};
  }
  // The lookup comes first, so active, which has one flag per object, is indexed only with an
  // index the reader accepted.
  if (!plist.object(index, &o) || active[size_t(index)]) {
    *error = plistError(1, QStringLiteral("Damaged property list"));
    return {};
  }
  switch (o.type) {
    case Plist::Type::Bool: return o.boolValue;
    case Plist::Type::Integer: return qint64(o.intValue);
    case Plist::Type::Real: return o.realValue;
    case Plist::Type::Date:
      // The limit keeps the conversion below in range: 1e11 seconds becomes about 1.01e14 ms, far
      // inside qint64. Infinities and NaN, which llround cannot convert meaningfully, are refused
      // as damage.
      if (!std::isfinite(o.realValue) || std::fabs(o.realValue) > 1e11) break;
      return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((o.realValue + kReferenceEpochSeconds) * 1000)), Qt::UTC);
    case Plist::Type::Data: return Plist::data(o);
    case Plist::Type::AsciiString:
    case Plist::Type::Utf16String: return Plist::string(o);
    // A UID comes back as quint64 and an integer as qint64, so the variant's type still tells them
    // apart.
    case Plist::Type::Uid: return quint64(o.intValue);
    case Plist::Type::Array:
    case Plist::Type::Set: {
      active[size_t(index)] = 1;  // an object inside itself is a cycle, not a shared value
      QVariantList list;
      for (uint64_t i = 0; i < o.count && error->ok(); ++i) {
        uint64_t child = 0;
        if (!plist.elementRef(o, i, &child)) break;
        list.append(binaryToVariant(plist, child, active, depth + 1, error));
      }
      // Cleared on the way out, so a second reference from elsewhere in the tree reads the object
      // again and is not taken for a cycle.
      active[size_t(index)] = 0;
      // A short list without an error means that an element reference could not be read.
      if (list.size() != qsizetype(o.count) && error->ok()) break;
      return list;
    }
    case Plist::Type::Dictionary: {
      active[size_t(index)] = 1;
      QVariantMap map;
      // Declared outside the loop because the check below needs the number of pairs read. The
      // map's size would not do: duplicate keys collapse into one, the last value winning.
      uint64_t i = 0;
      for (; i < o.count && error->ok(); ++i) {
        uint64_t keyIndex = 0, valueIndex = 0;
        Plist::Object key;
        // The references hold all the keys first and then all the values. With three pairs, pair 1
        // has its key at reference 1 and its value at reference 4.
        if (!plist.elementRef(o, i, &keyIndex) || !plist.elementRef(o, o.count + i, &valueIndex) ||
            !plist.object(keyIndex, &key) || !key.isString())
          break;
        map.insert(Plist::string(key), binaryToVariant(plist, valueIndex, active, depth + 1, error));
      }
      active[size_t(index)] = 0;
      if (i != o.count && error->ok()) break;
      return map;
    }
    default: break;
  }
  // Cases that break out of the switch end here, as do types it does not handle.
  if (error->ok()) *error = plistError(1, QStringLiteral("Damaged property list"));
  return {};
}

// Copies a libplist tree into variants and leaves the nodes to the caller. After an error the
// returned containers may be partial; fromData drops them.
QVariant toVariant(plist_t node, int depth, Error* error) {
  if (depth > kMaxDepth) {
    *error = plistError(3, QStringLiteral("Property list nested too deeply"));
    return {};
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return bool(b);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return qint64(v);  // signed values are stored in two's complement
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return v;
    }
    case PLIST_STRING: {
      // The pointer form, because plist_get_string_val asserts on a NUL inside the text.
      uint64_t len = 0;
      const char* s = plist_get_string_ptr(node, &len);
      return QString::fromUtf8(s ? s : "", s ? qsizetype(len) : 0);
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* d = plist_get_data_ptr(node, &len);
      return QByteArray(d ? d : "", d ? qsizetype(len) : 0);
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Seconds count from 2001 and microseconds are cut to milliseconds: 1 s and 500000 µs gives
      // 978307201500 ms since 1970.
      return QDateTime::fromMSecsSinceEpoch((qint64(sec) + kReferenceEpochSeconds) * 1000 + usec / 1000, Qt::UTC);
    }
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(node, &v);
      return quint64(v);
    }
    case PLIST_ARRAY: {
      QVariantList list;
      const uint32_t n = plist_array_get_size(node);
      list.reserve(n);
      for (uint32_t i = 0; i < n && error->ok(); ++i) list.append(toVariant(plist_array_get_item(node, i), depth + 1, error));
      return list;
    }
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key is a fresh allocation that must be freed here on each path, while the value
        // stays the dictionary's own. A null value marks the end.
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          free(key);
          break;
        }
        map.insert(QString::fromUtf8(key ? key : ""), toVariant(value, depth + 1, error));
        free(key);
        // Tested only after the key is freed, so stopping early leaks nothing.
        if (!error->ok()) break;
      }
      free(it);
      return map;
    }
    default:
      *error = plistError(1, QStringLiteral("Property list holds an unknown value"));
      return {};
  }
}

// Returns a new tree that the caller owns, or null with the error set. One child that cannot be
// stored fails the whole value.
plist_t fromVariant(const QVariant& v, int depth, Error* error) {
  if (depth > kMaxDepth) {
    *error = plistError(3, QStringLiteral("Property list nested too deeply"));
    return nullptr;
  }
  // Negative numbers pass as their two's complement bits: -1 becomes 18446744073709551615, which
  // the qint64 cast in toVariant turns back into -1.
  if (isIntegerMetaType(v.typeId())) return plist_new_uint(uint64_t(v.toLongLong()));
  switch (v.typeId()) {
    case QMetaType::Bool: return plist_new_bool(v.toBool());
    case QMetaType::Float:
    case QMetaType::Double: return plist_new_real(v.toDouble());
    case QMetaType::QString: return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
      const QDateTime d = v.toDateTime();
      const qint64 ms = d.toMSecsSinceEpoch() - kReferenceEpochSeconds * 1000;
      // Rounds down, also before 2001, so that the fraction is not negative. For -1500 ms the
      // seconds are -((1500 + 999) / 1000) = -2, and the rest is 500 ms, passed on as 500000 µs.
      const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
      // libplist takes 32-bit seconds here, which reach about 68 years to either side of 2001.
      if (!d.isValid() || sec < INT32_MIN || sec > INT32_MAX) {
        *error = plistError(2, QStringLiteral("Date out of the property-list range"));
        return nullptr;
      }
      return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      plist_t array = plist_new_array();
      for (const QVariant& item : v.toList()) {
        plist_t child = fromVariant(item, depth + 1, error);
        if (!child) {
          // Frees the children already appended as well, since the array owns them.
          plist_free(array);
          return nullptr;
        }
        // The array takes over the child, which must not be freed separately from now on.
        plist_array_append_item(array, child);
      }
      return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      plist_t dict = plist_new_dict();
      // A hash is turned into a map too, so keys are added in sorted order whichever container the
      // caller used.
      const QVariantMap map = v.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        plist_t child = fromVariant(it.value(), depth + 1, error);
        if (!child) {
          plist_free(dict);
          return nullptr;
        }
        plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
      }
      return dict;
    }
    // An invalid variant ends up here as well, because null has no property-list form; inside a
    // list or map it fails the whole write.
    default:
      *error = plistError(2, QStringLiteral("A %1 value cannot be stored in a property list")
                                 .arg(QLatin1String(v.isValid() ? v.typeName() : "null")));
      return nullptr;
  }
}

}  // namespace

QVariant PropertyList::fromData(QByteArrayView data, Error* error) {
  Error e;
  QVariant out;
  // The size is tested first, so memcmp does not read past short input.
  const bool binary = data.size() >= 8 && std::memcmp(data.data(), "bplist00", 8) == 0;
  // libplist takes the length as 32 bits, so longer data is refused before the cast below could
  // cut it.
  if (data.isEmpty() || data.size() > qsizetype(UINT32_MAX)) {
    e = plistError(1, QStringLiteral("Not a property list"));
  } else if (binary) {
    BinaryPlistReader reader;
    e = reader.open(data);
    if (e.ok()) {
      std::vector<uint8_t> active(size_t(reader.objectCount()), 0);
      out = binaryToVariant(reader, reader.topObject(), active, 0, &e);
    }
  } else if (XmlPlistReader::read(data, kMaxDepth, &out)) {
    // The direct reader took it (it keeps the depth limit itself).
  } else if (xmlNestingDepth(data) > kMaxDepth) {
    e = plistError(3, QStringLiteral("Property list nested too deeply"));
  } else {
    // What the direct reader declines (other encodings, entity declarations, UIDs, damage) goes
    // through libplist's general XML reader, which also says what is wrong.
    plist_t root = nullptr;
    plist_from_xml(data.data(), uint32_t(data.size()), &root);
    // Owns the tree until toVariant has copied everything out of it, and frees it if the
    // conversion fails too.
    PlistPtr owner(root);
    if (!root) e = plistError(1, QStringLiteral("Damaged property list"));
    else out = toVariant(root, 0, &e);
  }
  // Set on success as well, which clears an old error; a failed read returns an invalid variant
  // and no partial tree.
  if (error) *error = e;
  return e.ok() ? out : QVariant();
}

QByteArray PropertyList::toData(const QVariant& value, Format format, Error* error) {
  Error e;
  // If the value cannot be converted, root is empty, e already says why, and the writing step is
  // skipped.
  PlistPtr root(fromVariant(value, 0, &e));
  QByteArray out;
  if (root) {
    char* bytes = nullptr;
    uint32_t len = 0;
    if (format == Format::Binary) plist_to_bin(plist_t(root.get()), &bytes, &len);
    else plist_to_xml(plist_t(root.get()), &bytes, &len);
    // Copied because the buffer is libplist's allocation and is freed on the next line.
    if (bytes) out = QByteArray(bytes, qsizetype(len));
    free(bytes);
    if (out.isEmpty()) e = plistError(2, QStringLiteral("Cannot write the property list"));
  }
  if (error) *error = e;
  return e.ok() ? out : QByteArray();
}

QVariant PropertyList::readFile(const QString& path, Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = plistError(4, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return {};
  }
  // An empty file opens fine and is then reported by fromData with code 1, not as a read error.
  return fromData(file.readAll(), error);
}

Error PropertyList::writeFile(const QString& path, const QVariant& value, Format format) {
  Error e;
  // Encoding comes before the file is opened, so a value that cannot be stored leaves an existing
  // file untouched.
  const QByteArray bytes = toData(value, format, &e);
  if (!e.ok()) return e;
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces the target only in commit(). If opening,
  // writing or committing fails, the earlier contents stay in place.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return plistError(5, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  return {};
}

}  // namespace skylark
