// Turns a value tree into the platform's keyed archive, and the coder that objects write fields to.
#include "platform/foundation/KeyedArchiveEncoder.h"

#include "platform/foundation/ArchiveWriter.h"

#include <bit>

namespace skylark {

namespace {

// Builds a flat list of entries in which a value's UID is its index, then wraps that list in the
// archive's top dictionary. archive() puts "$null" in slot 0 and hands the root to encodeValue,
// which writes leaf values itself and passes containers and objects to encodeShared. An object
// writes its fields through an ArchiveWriter, which calls back into the same encoder, so nested
// values share its lookup tables and depth count. The first failure is kept in error_ and turns
// the whole result into empty bytes. Nothing is reset between runs, so an encoder serves one
// archive() call.
constexpr int kMaxDepth = 512;
const QString kArchiveDomain = QStringLiteral("com.skylark.archive");

QStringList chainOf(std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* n : names) out.append(QLatin1String(n));
  return out;
}

// Writes the channels as text parted by spaces, with alpha only when it is not 1. Red 0.5, green
// 0, blue 1 gives "0.5 0 1" and a NUL; with alpha 0.25 it gives "0.5 0 1 0.25" and a NUL.
QByteArray rgbText(const ArchiveColor& c) {
  QByteArray t = QByteArray::number(c.red, 'g', 9) + ' ' + QByteArray::number(c.green, 'g', 9) + ' ' +
                 QByteArray::number(c.blue, 'g', 9);
  if (c.alpha != 1) t += ' ' + QByteArray::number(c.alpha, 'g', 9);
  t.append('\0');  // the platform's reader takes the bytes as a C string
  return t;
}

}  // namespace

void KeyedArchiveEncoder::fail(const QString& why) {
  // The first reason wins: later failures met while the recursion unwinds do not replace it.
  if (error_.ok()) error_ = Error(kArchiveDomain, 2, QStringLiteral("Cannot archive: %1").arg(why));
}

// Claims the next UID with a placeholder that the caller must overwrite in entries_. Callers keep
// the index and no pointer or reference, because encoding children can grow the vector and move
// its storage.
uint64_t KeyedArchiveEncoder::reserve() {
  entries_.push_back(0);
  return entries_.size() - 1;
}

// Writes one class record per name and returns its UID from then on. The name alone is the key, so
// the chain counts only the first time a name is met.
uint64_t KeyedArchiveEncoder::classUid(const QString& name, const QStringList& chain) {
  auto found = classes_.constFind(name);
  if (found != classes_.constEnd()) return *found;
  const uint64_t uid = reserve();
  std::vector<Ref> chainRefs;
  for (const QString& c : chain) chainRefs.push_back(plist_.addString(c));
  const Ref keys[] = {plist_.addString(QStringLiteral("$classname")), plist_.addString(QStringLiteral("$classes"))};
  const Ref values[] = {plist_.addString(name), plist_.addArray(chainRefs)};
  entries_[uid] = plist_.addDictionary(keys, values);
  classes_.insert(name, uid);
  return uid;
}

// Adds a dictionary entry made of the given fields plus "$class". Nothing is looked up first, so
// two equal dates become two entries.
uint64_t KeyedArchiveEncoder::keyedEntry(const QString& className, const QStringList& chain,
                                         std::initializer_list<std::pair<const char*, Ref>> fields) {
  const uint64_t uid = reserve();
  std::vector<Ref> keys, values;
  for (const auto& [k, v] : fields) {
    keys.push_back(plist_.addString(QLatin1String(k)));
    values.push_back(v);
  }
  keys.push_back(plist_.addString(QStringLiteral("$class")));
  values.push_back(plist_.addUid(classUid(className, chain)));
  entries_[uid] = plist_.addDictionary(keys, values);
  return uid;
}

uint64_t KeyedArchiveEncoder::encodeValue(const ArchiveValue& value) {
  // After a failure each further value collapses to UID 0, so the walk ends quickly; archive()
  // discards what was built.
  if (!error_.ok()) return 0;
  using T = ArchiveValue::Type;
  switch (value.type()) {
    case T::Null: return 0;
    case T::Bool:
    case T::Integer:
    case T::Real:
    case T::Float: {
      // Equal numbers share one entry, as the platform's tagged numbers do.
      const int t = int(value.type());
      // The key is the type together with the raw bits. Integer 1 and Real 1.0 therefore keep
      // separate entries, and so do 0.0 and -0.0, which compare equal as numbers but differ in
      // their sign bit.
      const quint64 bits = value.type() == T::Real    ? std::bit_cast<quint64>(value.toDouble())
                           : value.type() == T::Float ? std::bit_cast<quint32>(value.toFloat())
                                                      : quint64(value.toInt64());
      auto found = numbers_.constFind({t, bits});
      if (found != numbers_.constEnd()) return *found;
      const uint64_t uid = reserve();
      entries_[uid] = value.type() == T::Bool      ? plist_.addBool(value.toBool())
                      : value.type() == T::Integer ? plist_.addInteger(value.toInt64())
                      : value.type() == T::Real    ? plist_.addReal(value.toDouble())
                                                   : plist_.addFloat(value.toFloat());
      numbers_.insert({t, bits}, uid);
      return uid;
    }
    case T::String: {
      // A mutable string needs a class record to say so and gets an entry of its own. An immutable
      // one is stored as bare text, and equal texts share one entry.
      if (value.isMutable())
        return keyedEntry(QStringLiteral("NSMutableString"), chainOf({"NSMutableString", "NSString", "NSObject"}),
                          {{"NS.string", plist_.addString(value.toString())}});
      const QString s = value.toString();
      auto found = strings_.constFind(s);
      if (found != strings_.constEnd()) return *found;
      const uint64_t uid = reserve();
      entries_[uid] = plist_.addString(s);
      strings_.insert(s, uid);
      return uid;
    }
    case T::Data: {
      if (value.isMutable())
        return keyedEntry(QStringLiteral("NSMutableData"), chainOf({"NSMutableData", "NSData", "NSObject"}),
                          {{"NS.data", plist_.addData(value.toData())}});
      // Unlike strings, equal immutable data is not merged: each occurrence adds an entry.
      const uint64_t uid = reserve();
      entries_[uid] = plist_.addData(value.toData());
      return uid;
    }
    case T::Date: {
      const QDateTime d = value.toDateTime();
      // Dates count seconds from 2001-01-01 UTC, so 978307201500 ms since 1970 becomes 1.5. An
      // invalid date is written as 0.0, the reference date itself.
      const double seconds = d.isValid() ? double(d.toMSecsSinceEpoch()) / 1000.0 - 978307200.0 : 0.0;
      return keyedEntry(QStringLiteral("NSDate"), chainOf({"NSDate", "NSObject"}), {{"NS.time", plist_.addReal(seconds)}});
    }
    case T::Color: {
      const ArchiveColor c = value.toColor();
      const int space = c.colorSpace == 2 ? 2 : 1;
      return keyedEntry(QStringLiteral("NSColor"), chainOf({"NSColor", "NSObject"}),
                        {{"NSColorSpace", plist_.addInteger(space)}, {"NSRGB", plist_.addData(rgbText(c))}});
    }
    default: return encodeShared(value);
  }
}

uint64_t KeyedArchiveEncoder::encodeShared(const ArchiveValue& value) {
  using T = ArchiveValue::Type;
  const void* id = value.identity();
  // A finished value is reused by its UID, which keeps shared values shared. The order of the
  // tests matters little to the result, since a value is in done_ only after it has left
  // inProgress_.
  auto found = done_.constFind(id);
  if (found != done_.constEnd()) return *found;
  // Still in progress means the value was reached again from inside itself, which is refused here.
  if (inProgress_.contains(id)) {
    fail(QStringLiteral("a value contains itself"));
    return 0;
  }
  if (depth_ >= kMaxDepth) {
    fail(QStringLiteral("values nested too deeply"));
    return 0;
  }
  ++depth_;
  keepAlive_.append(value);
  inProgress_.insert(id);
  // The slot is taken before the children are encoded, so a parent has a lower UID than its new
  // children. For a root array of the strings "a" and "b", the array is 1, the strings 2 and 3,
  // and the class record 4.
  const uint64_t uid = reserve();
  std::vector<Ref> keys, values;
  QString className;
  QStringList chain;
  if (value.type() == T::Array || value.type() == T::Set) {
    std::vector<Ref> uids;
    for (const ArchiveValue& item : *value.items()) uids.push_back(plist_.addUid(encodeValue(item)));
    keys.push_back(plist_.addString(QStringLiteral("NS.objects")));
    values.push_back(plist_.addArray(uids));
    const bool set = value.type() == T::Set;
    className = QLatin1String(set ? (value.isMutable() ? "NSMutableSet" : "NSSet") : (value.isMutable() ? "NSMutableArray" : "NSArray"));
    chain = set ? (value.isMutable() ? chainOf({"NSMutableSet", "NSSet", "NSObject"}) : chainOf({"NSSet", "NSObject"}))
                : (value.isMutable() ? chainOf({"NSMutableArray", "NSArray", "NSObject"}) : chainOf({"NSArray", "NSObject"}));
  } else if (value.type() == T::Dictionary) {
    std::vector<Ref> keyUids, valueUids;
    // Keys and values go into two parallel arrays, matched by position, so both must grow by one
    // on each pass.
    for (const auto& [k, v] : *value.entries()) {
      keyUids.push_back(plist_.addUid(encodeValue(k)));
      valueUids.push_back(plist_.addUid(encodeValue(v)));
    }
    keys.push_back(plist_.addString(QStringLiteral("NS.keys")));
    values.push_back(plist_.addArray(keyUids));
    keys.push_back(plist_.addString(QStringLiteral("NS.objects")));
    values.push_back(plist_.addArray(valueUids));
    className = QLatin1String(value.isMutable() ? "NSMutableDictionary" : "NSDictionary");
    chain = value.isMutable() ? chainOf({"NSMutableDictionary", "NSDictionary", "NSObject"}) : chainOf({"NSDictionary", "NSObject"});
  } else {
    const std::shared_ptr<Archivable> object = value.object();
    // The object's fields gather in this coder's own vectors, so an object nested inside it, which
    // gets another coder, cannot mix its fields with these.
    ArchiveWriter coder(*this);
    object->encodeWithCoder(coder);
    keys = std::move(coder.keys_);
    values = std::move(coder.values_);
    className = object->archiveClassName();
    chain = object->archiveClassChain();
    // An object that names no chain is recorded with its own class as the only member.
    if (chain.isEmpty()) chain = {className};
  }
  keys.push_back(plist_.addString(QStringLiteral("$class")));
  values.push_back(plist_.addUid(classUid(className, chain)));
  entries_[uid] = plist_.addDictionary(keys, values);
  // From here on, meeting the value again is sharing and no longer a cycle.
  inProgress_.remove(id);
  done_.insert(id, uid);
  --depth_;
  return uid;
}

QByteArray KeyedArchiveEncoder::archive(const ArchiveValue& root, Error* error) {
  // This must come before any other entry: encodeValue returns 0 for null, and that has to point
  // at "$null".
  entries_.push_back(plist_.addString(QStringLiteral("$null")));
  const uint64_t rootUid = encodeValue(root);
  // Written on success too, so an old error in the caller's variable is cleared.
  if (error) *error = error_;
  if (!error_.ok()) return {};
  const Ref topKey[] = {plist_.addString(QStringLiteral("root"))};
  const Ref topValue[] = {plist_.addUid(rootUid)};
  const Ref keys[] = {plist_.addString(QStringLiteral("$version")), plist_.addString(QStringLiteral("$archiver")),
                      plist_.addString(QStringLiteral("$top")), plist_.addString(QStringLiteral("$objects"))};
  // entries_ is turned into an array only now, when the walk is over and each reserved slot has
  // been filled.
  const Ref values[] = {plist_.addInteger(100000), plist_.addString(QStringLiteral("NSKeyedArchiver")),
                        plist_.addDictionary(topKey, topValue), plist_.addArray(entries_)};
  return plist_.finish(plist_.addDictionary(keys, values));
}

// Each encode call adds one key and then one value, which keeps the two vectors the same length
// for the dictionary built from them.
void ArchiveWriter::addKey(QAnyStringView key) { keys_.push_back(encoder_.plist().addString(key.toString())); }

// Stores a UID that points into "$objects"; a null value gives UID 0.
void ArchiveWriter::encode(QAnyStringView key, const ArchiveValue& value) {
  addKey(key);
  values_.push_back(encoder_.plist().addUid(encoder_.encodeValue(value)));
}

// The number sits directly in the object's dictionary, whereas an Integer value passed to encode()
// gets an "$objects" entry and a UID. The bool, double and float forms work the same way.
void ArchiveWriter::encodeInt64(QAnyStringView key, qint64 value) {
  addKey(key);
  values_.push_back(encoder_.plist().addInteger(value));
}

void ArchiveWriter::encodeBool(QAnyStringView key, bool value) {
  addKey(key);
  values_.push_back(encoder_.plist().addBool(value));
}

void ArchiveWriter::encodeDouble(QAnyStringView key, double value) {
  addKey(key);
  values_.push_back(encoder_.plist().addReal(value));
}

void ArchiveWriter::encodeFloat(QAnyStringView key, float value) {
  addKey(key);
  values_.push_back(encoder_.plist().addFloat(value));
}

}  // namespace skylark
