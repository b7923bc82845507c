// The value tree of keyed archives.
#include "platform/foundation/ArchiveValue.h"

#include "platform/foundation/VariantKind.h"

#include <QMetaType>

#include <cmath>
#include <limits>

namespace skylark {

namespace {
constexpr int kMaxCompareDepth = 512;  // as deep as an archive may nest
}

ArchiveValue::ArchiveValue(std::shared_ptr<Archivable> object) {
  if (object) v_ = std::move(object);
}

ArchiveValue ArchiveValue::array(QList<ArchiveValue> items, bool isMutable) {
  ArchiveValue v;
  v.v_ = std::make_shared<Items>(Items{std::move(items)});
  v.mutable_ = isMutable;
  return v;
}

ArchiveValue ArchiveValue::set(QList<ArchiveValue> items, bool isMutable) {
  ArchiveValue v = array(std::move(items), isMutable);
  v.set_ = true;
  return v;
}

ArchiveValue ArchiveValue::dictionary(ArchiveDictionary entries, bool isMutable) {
  ArchiveValue v;
  v.v_ = std::make_shared<ArchiveDictionary>(std::move(entries));
  v.mutable_ = isMutable;
  return v;
}

ArchiveValue ArchiveValue::dictionary(bool isMutable) { return dictionary(ArchiveDictionary(), isMutable); }

ArchiveValue ArchiveValue::mutableString(const QString& text) {
  ArchiveValue v(text);
  v.mutable_ = true;
  return v;
}

ArchiveValue ArchiveValue::mutableData(const QByteArray& bytes) {
  ArchiveValue v(bytes);
  v.mutable_ = true;
  return v;
}

ArchiveValue ArchiveValue::fromVariant(const QVariant& value) {
  if (isIntegerMetaType(value.typeId())) return value.toLongLong();
  switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Float: return value.toFloat();
    case QMetaType::Double: return value.toDouble();
    case QMetaType::QString: return value.toString();
    case QMetaType::QByteArray: return value.toByteArray();
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      QList<ArchiveValue> items;
      for (const QVariant& v : value.toList()) items.append(fromVariant(v));
      return array(std::move(items));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      ArchiveDictionary d;
      const QVariantMap map = value.toMap();
      d.reserve(map.size());
      for (auto it = map.begin(); it != map.end(); ++it) d.append(it.key(), fromVariant(it.value()));
      return dictionary(std::move(d));
    }
    default: return {};
  }
}

ArchiveValue::Type ArchiveValue::type() const {
  switch (v_.index()) {
    case 0: return Type::Null;
    case 1: return Type::Bool;
    case 2: return Type::Integer;
    case 3: return Type::Real;
    case 4: return Type::Float;
    case 5: return Type::String;
    case 6: return Type::Data;
    case 7: return Type::Date;
    case 8: return Type::Color;
    case 9: return set_ ? Type::Set : Type::Array;
    case 10: return Type::Dictionary;
    default: return Type::Object;
  }
}

bool ArchiveValue::isNumber() const {
  Type t = type();
  return t == Type::Bool || t == Type::Integer || t == Type::Real || t == Type::Float;
}

bool ArchiveValue::toBool(bool defaultValue) const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  if (auto i = std::get_if<qint64>(&v_)) return *i != 0;
  if (auto d = std::get_if<double>(&v_)) return *d != 0;
  if (auto f = std::get_if<float>(&v_)) return *f != 0;
  return defaultValue;
}

qint64 ArchiveValue::toInt64(qint64 defaultValue) const {
  if (auto i = std::get_if<qint64>(&v_)) return *i;
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  double d = 0;
  if (auto p = std::get_if<double>(&v_)) d = *p;
  else if (auto f = std::get_if<float>(&v_)) d = *f;
  else return defaultValue;
  // A real outside the integer range (or NaN) has no integer value.
  if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return defaultValue;
  return qint64(d);
}

double ArchiveValue::toDouble(double defaultValue) const {
  if (auto d = std::get_if<double>(&v_)) return *d;
  if (auto f = std::get_if<float>(&v_)) return *f;
  if (auto i = std::get_if<qint64>(&v_)) return double(*i);
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  return defaultValue;
}

float ArchiveValue::toFloat(float defaultValue) const {
  if (auto f = std::get_if<float>(&v_)) return *f;
  return isNumber() ? float(toDouble()) : defaultValue;
}

QString ArchiveValue::toString(const QString& defaultValue) const {
  if (auto s = std::get_if<QString>(&v_)) return *s;
  return defaultValue;
}

QByteArray ArchiveValue::toData(const QByteArray& defaultValue) const {
  if (auto b = std::get_if<QByteArray>(&v_)) return *b;
  return defaultValue;
}

QDateTime ArchiveValue::toDateTime(const QDateTime& defaultValue) const {
  if (auto d = std::get_if<QDateTime>(&v_)) return *d;
  return defaultValue;
}

ArchiveColor ArchiveValue::toColor(const ArchiveColor& defaultValue) const {
  if (auto c = std::get_if<ArchiveColor>(&v_)) return *c;
  return defaultValue;
}

QVariant ArchiveValue::toVariant() const { return variantOf(0); }

QVariant ArchiveValue::variantOf(int depth) const {
  // A tree changed through items() may contain itself; stop rather than recurse forever.
  if (depth > kMaxCompareDepth) return {};
  switch (type()) {
    case Type::Bool: return toBool();
    case Type::Integer: return toInt64();
    case Type::Real: return toDouble();
    case Type::Float: return toFloat();
    case Type::String: return toString();
    case Type::Data: return toData();
    case Type::Date: return toDateTime();
    case Type::Array:
    case Type::Set: {
      QVariantList list;
      for (const ArchiveValue& v : *items()) list.append(v.variantOf(depth + 1));
      return list;
    }
    case Type::Dictionary: {
      QVariantMap map;
      for (const auto& [k, v] : *entries()) map.insert(k.type() == Type::String ? k.toString() : k.variantOf(depth + 1).toString(), v.variantOf(depth + 1));
      return map;
    }
    default: return {};
  }
}

QList<ArchiveValue>* ArchiveValue::items() const {
  auto p = std::get_if<std::shared_ptr<Items>>(&v_);
  return p ? &(*p)->list : nullptr;
}

ArchiveDictionary* ArchiveValue::entries() const {
  auto p = std::get_if<std::shared_ptr<ArchiveDictionary>>(&v_);
  return p ? p->get() : nullptr;
}

std::shared_ptr<Archivable> ArchiveValue::object() const {
  auto p = std::get_if<std::shared_ptr<Archivable>>(&v_);
  return p ? *p : nullptr;
}

const void* ArchiveValue::identity() const {
  if (auto p = std::get_if<std::shared_ptr<Items>>(&v_)) return p->get();
  if (auto p = std::get_if<std::shared_ptr<ArchiveDictionary>>(&v_)) return p->get();
  if (auto p = std::get_if<std::shared_ptr<Archivable>>(&v_)) return p->get();
  return nullptr;
}

bool ArchiveValue::operator==(const ArchiveValue& other) const { return equals(other, 0); }

bool ArchiveValue::equals(const ArchiveValue& other, int depth) const {
  if (depth > kMaxCompareDepth) return false;
  const Type a = type(), b = other.type();
  if (isNumber() && other.isNumber()) {
    if ((a == Type::Integer || a == Type::Bool) && (b == Type::Integer || b == Type::Bool)) return toInt64() == other.toInt64();
    return toDouble() == other.toDouble();
  }
  if (a != b) return false;
  switch (a) {
    case Type::Null: return true;
    case Type::String: return toString() == other.toString();
    case Type::Data: return toData() == other.toData();
    case Type::Date: return toDateTime() == other.toDateTime();
    case Type::Color: return toColor() == other.toColor();
    case Type::Object: return object() == other.object();
    case Type::Array:
    case Type::Set: {
      const auto &x = *items(), &y = *other.items();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (qsizetype i = 0; i < x.size(); ++i)
        if (!x[i].equals(y[i], depth + 1)) return false;
      return true;
    }
    case Type::Dictionary: {
      const ArchiveDictionary &x = *entries(), &y = *other.entries();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        const ArchiveValue* w = y.find(k);
        if (!w || !v.equals(*w, depth + 1)) return false;
      }
      return true;
    }
    default: return false;
  }
}

ArchiveDictionary::ArchiveDictionary(std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) insert(e.first, e.second);
}

void ArchiveDictionary::insert(const ArchiveValue& key, const ArchiveValue& value) {
  for (Entry& e : entries_)
    if (e.first == key) {
      e.second = value;
      return;
    }
  entries_.emplace_back(key, value);
}

void ArchiveDictionary::append(const ArchiveValue& key, const ArchiveValue& value) { entries_.emplace_back(key, value); }

bool ArchiveDictionary::remove(const ArchiveValue& key) {
  const auto before = entries_.size();
  std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
  return entries_.size() != before;
}

const ArchiveValue* ArchiveDictionary::find(const ArchiveValue& key) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

ArchiveValue ArchiveDictionary::value(const ArchiveValue& key) const {
  const ArchiveValue* v = find(key);
  return v ? *v : ArchiveValue();
}

}  // namespace skylark
