// Declared properties without runtime reflection: each class keeps a static table of its fields
// (name, kind, getter, setter) and a link to its base class's table; a registry finds classes by
// name. Records that persist themselves, descriptions and copies are built on these tables.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace skylark {

class Reflectable;

// What a field holds. Scalars always have a value; the others may hold none.
enum class FieldKind {
  Bool,        // bool
  Integer,     // any integral type (64-bit in the stored forms)
  Double,      // float or double
  Number,      // a number that may be absent (std::optional of a number)
  String,      // QString; a null string is "no value"
  Date,        // QDateTime; an invalid date is "no value"
  Data,        // QByteArray; a null array is "no value"
  Array,       // QVariantList
  Dictionary,  // QVariantMap
  Object,      // an untyped value (QVariant); an invalid variant is "no value"
};

bool isScalarKind(FieldKind kind);

struct FieldInfo {
  QString name;
  FieldKind kind = FieldKind::Object;
  // The field's value; an invalid variant when it holds none.
  std::function<QVariant(const Reflectable&)> get;
  // Sets the field from a value; an invalid variant or the null placeholder clears it. False (and
  // no change) when the value cannot be turned into the field's kind.
  std::function<bool(Reflectable&, const QVariant&)> set;

  // The kind as a type text: "B", "q", "d" for scalars; a type name for the others; "id" for an
  // untyped value.
  QString typeText() const;
};

class ClassInfo {
 public:
  using Factory = std::function<std::shared_ptr<Reflectable>()>;

  // Registers itself by name; a class whose instances can be made gives a factory.
  ClassInfo(QString name, const ClassInfo* superClass, std::vector<FieldInfo> fields, Factory factory = {});
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;

  const QString& name() const { return name_; }
  const ClassInfo* superClass() const { return super_; }
  // The fields this class itself declares, in declared order.
  const std::vector<FieldInfo>& fields() const { return fields_; }
  // A new instance made with the class's plain constructor; nullptr when it has no factory.
  std::shared_ptr<Reflectable> create() const { return factory_ ? factory_() : nullptr; }
  // True for this class and for every class derived from `other`.
  bool isKindOf(const ClassInfo& other) const;
  // The first field of that name, looking in this class and then up through its bases.
  const FieldInfo* field(const QString& name) const;

 private:
  QString name_;
  const ClassInfo* super_;
  std::vector<FieldInfo> fields_;
  Factory factory_;
};

// Every class table by its class name.
class ClassRegistry {
 public:
  static ClassRegistry& shared();
  void add(const ClassInfo* info);
  const ClassInfo* classNamed(const QString& name) const;
  QStringList classNames() const;

 private:
  ClassRegistry() = default;
  struct State;
  State& state() const;
};

// Base of every class that declares its fields in a table.
class Reflectable {
 public:
  virtual ~Reflectable() = default;
  virtual const ClassInfo& classInfo() const = 0;

  // Key-value access by field name; an unknown name reads as no value and refuses a write.
  QVariant valueForKey(const QString& name) const;
  bool setValueForKey(const QString& name, const QVariant& value);
};

// Builds field entries from a data member; the kind follows the member's type.
namespace fields {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
constexpr FieldKind kindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return FieldKind::Bool;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return FieldKind::Integer;
  } else if constexpr (std::is_floating_point_v<T>) {
    return FieldKind::Double;
  } else if constexpr (IsOptional<T>::value) {
    static_assert(std::is_arithmetic_v<typename T::value_type>, "optional fields hold numbers");
    return FieldKind::Number;
  } else if constexpr (std::is_same_v<T, QString>) {
    return FieldKind::String;
  } else if constexpr (std::is_same_v<T, QDateTime>) {
    return FieldKind::Date;
  } else if constexpr (std::is_same_v<T, QByteArray>) {
    return FieldKind::Data;
  } else if constexpr (std::is_same_v<T, QVariantList>) {
    return FieldKind::Array;
  } else if constexpr (std::is_same_v<T, QVariantMap>) {
    return FieldKind::Dictionary;
  } else {
    static_assert(std::is_same_v<T, QVariant>, "a field type the tables cannot describe");
    return FieldKind::Object;
  }
}

// Reading and writing one value of the member's type through a variant.
QVariant toVariant(FieldKind kind, const QVariant& raw);
bool fromVariant(FieldKind kind, const QVariant& value, QVariant& converted);

template <typename C, typename M>
FieldInfo field(const char* name, M C::*member) {
  static_assert(std::is_base_of_v<Reflectable, C>);
  constexpr FieldKind kind = kindOf<M>();
  FieldInfo info;
  info.name = QString::fromLatin1(name);
  info.kind = kind;
  info.get = [member](const Reflectable& object) -> QVariant {
    const M& v = static_cast<const C&>(object).*member;
    if constexpr (kind == FieldKind::Number) {
      return v ? QVariant::fromValue(*v) : QVariant();
    } else if constexpr (kind == FieldKind::Integer) {
      return QVariant::fromValue(qint64(v));
    } else if constexpr (kind == FieldKind::Double) {
      return QVariant::fromValue(double(v));
    } else {
      return toVariant(kind, QVariant::fromValue(v));
    }
  };
  info.set = [member](Reflectable& object, const QVariant& value) -> bool {
    QVariant converted;
    if (!fromVariant(kind, value, converted)) return false;
    M& target = static_cast<C&>(object).*member;
    if constexpr (kind == FieldKind::Number) {
      if (!converted.isValid()) {
        target.reset();
      } else {
        target = converted.value<typename M::value_type>();
      }
    } else if constexpr (kind == FieldKind::Integer) {
      target = M(converted.toLongLong());
    } else if constexpr (kind == FieldKind::Double) {
      target = M(converted.toDouble());
    } else if constexpr (kind == FieldKind::Object) {
      target = converted;
    } else {
      target = converted.isValid() ? converted.value<M>() : M();
    }
    return true;
  };
  return info;
}

}  // namespace fields

// The field list of a class: its own fields first, then each base class's in turn. A field that
// a derived class declares again is listed once per declaring class, the derived one first.
std::vector<const FieldInfo*> rt_propertiesWithSuperClass(const ClassInfo& info);
// Field name to current value over the object's class and its bases; fields without a value are
// left out, and for a repeated name the first occurrence decides.
QVariantMap rt_propertiesFilledWithSuperClass(const Reflectable& object);
// The same, with every field that holds no value present as the null placeholder.
QVariantMap rt_propertiesFilledNullWithSuperClass(const Reflectable& object);
// Field name to a fresh empty value for each field of a value type (number 0, empty string,
// empty array and dictionary, empty data, the current date); scalars and untyped fields get none.
QVariantMap rt_propertiesFilledWithBaseValuesSuperClass(const ClassInfo& info);

// "name=value" lines of the fields that `info` and its bases declare, joined with "\n"; values
// under secret names are masked.
QString autoDescribe(const Reflectable& object, const ClassInfo& info);
QString autoDescribe(const Reflectable& object);

class PropertyUtil {
 public:
  // Field name to type text for the fields the class itself declares; nothing for no class.
  static std::optional<QMap<QString, QString>> classPropsFor(const ClassInfo* info);
};

}  // namespace skylark
