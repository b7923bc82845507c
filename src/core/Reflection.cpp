// Field tables, the class registry and the property dictionaries built on them.
#include "core/Reflection.h"

#include "platform/foundation/VariantKind.h"

#include <QHash>
#include <QStringList>
#include <mutex>

#include "core/Description.h"
#include "core/Presence.h"

namespace skylark {

// Each ClassInfo enters itself in a shared, mutex-guarded registry when constructed and links to
// its superclass. Lookups and dictionaries walk that chain from the class upwards, so a field of a
// subclass hides one of the same name in a base. Reflectable reads and writes through the get and
// set of the field found. The functions in fields translate between typed values and variants,
// where an invalid variant stands for "no value".
bool isScalarKind(FieldKind kind) {
  return kind == FieldKind::Bool || kind == FieldKind::Integer || kind == FieldKind::Double;
}

// classPropsFor hands these texts out as the type of each field. A kind outside the enum falls
// through to a null string.
QString FieldInfo::typeText() const {
  switch (kind) {
    case FieldKind::Bool: return QStringLiteral("B");
    case FieldKind::Integer: return QStringLiteral("q");
    case FieldKind::Double: return QStringLiteral("d");
    case FieldKind::Number: return QStringLiteral("Number");
    case FieldKind::String: return QStringLiteral("QString");
    case FieldKind::Date: return QStringLiteral("QDateTime");
    case FieldKind::Data: return QStringLiteral("QByteArray");
    case FieldKind::Array: return QStringLiteral("QVariantList");
    case FieldKind::Dictionary: return QStringLiteral("QVariantMap");
    case FieldKind::Object: return QStringLiteral("id");
  }
  return QString();
}

ClassInfo::ClassInfo(QString name, const ClassInfo* superClass, std::vector<FieldInfo> fields, Factory factory)
    : name_(std::move(name)), super_(superClass), fields_(std::move(fields)), factory_(std::move(factory)) {
  // add reads the name, so registration has to wait until the members are initialised. The
  // registry keeps the bare pointer: the object must stay at its address for as long as it can be
  // looked up.
  ClassRegistry::shared().add(this);
}

bool ClassInfo::isKindOf(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c; c = c->super_) {
    // Classes are compared by address, not by name, and a class counts as a kind of itself.
    if (c == &other) return true;
  }
  return false;
}

// The pointer leads into the class's own field table and is not the caller's to delete. An unknown
// name gives null.
const FieldInfo* ClassInfo::field(const QString& name) const {
  for (const ClassInfo* c = this; c; c = c->super_) {
    for (const FieldInfo& f : c->fields_) {
      if (f.name == name) return &f;
    }
  }
  return nullptr;
}

struct ClassRegistry::State {
  mutable std::mutex mutex;
  QHash<QString, const ClassInfo*> classes;
};

ClassRegistry::State& ClassRegistry::state() const {
  // Built on first use, so ClassInfo objects that are static in other source files can register
  // during start-up in whatever order they are constructed.
  static State s;
  return s;
}

ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::add(const ClassInfo* info) {
  if (!info) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // A second class with the same name replaces the first in the registry.
  s.classes.insert(info->name(), info);
}

const ClassInfo* ClassRegistry::classNamed(const QString& name) const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.classes.value(name, nullptr);
}

QStringList ClassRegistry::classNames() const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // QHash has no fixed order; sorting makes the list the same on each call.
  QStringList names = s.classes.keys();
  names.sort();
  return names;
}

// An unknown name and a field without a value both give an invalid variant, so the caller cannot
// tell them apart from the result.
QVariant Reflectable::valueForKey(const QString& name) const {
  const FieldInfo* f = classInfo().field(name);
  return f ? f->get(*this) : QVariant();
}

// False means that there is no such field or that its setter refused the value.
bool Reflectable::setValueForKey(const QString& name, const QVariant& value) {
  const FieldInfo* f = classInfo().field(name);
  return f && f->set(*this, value);
}

namespace fields {

// Null strings, null byte arrays and invalid dates become "no value", but an empty string that is
// not null is kept. Scalars, numbers and containers pass unchanged.
QVariant toVariant(FieldKind kind, const QVariant& raw) {
  switch (kind) {
    case FieldKind::String: return raw.toString().isNull() ? QVariant() : raw;
    case FieldKind::Date: return raw.toDateTime().isValid() ? raw : QVariant();
    case FieldKind::Data: return raw.toByteArray().isNull() ? QVariant() : raw;
    case FieldKind::Object: return quill::isNullPlaceholder(raw) ? QVariant() : raw;
    default: return raw;
  }
}

namespace {

bool isNumeric(const QVariant& v) {
  const int type = v.metaType().id();
  return isIntegerMetaType(type) || type == QMetaType::Bool || type == QMetaType::Float || type == QMetaType::Double;
}

// Bool counts as integral, floating-point types do not, whatever their value: 2.0 is refused for
// an Integer field rather than converted.
bool isIntegralNumber(const QVariant& v) {
  const int id = v.metaType().id();
  return isNumeric(v) && id != QMetaType::Float && id != QMetaType::Double;
}

}  // namespace

// An invalid or null value succeeds with an invalid result, which is how a field is cleared.
// Otherwise the type must fit the kind and text is not parsed, so "5" is refused for an Integer.
// On false, the output is left as it was.
bool fromVariant(FieldKind kind, const QVariant& value, QVariant& converted) {
  if (!value.isValid() || quill::isNullPlaceholder(value)) {
    converted = QVariant();
    return true;
  }
  const int id = value.metaType().id();
  switch (kind) {
    case FieldKind::Bool:
      if (!isNumeric(value)) return false;
      converted = value.toBool();
      return true;
    case FieldKind::Integer:
      if (!isIntegralNumber(value)) return false;
      converted = value.toLongLong();
      return true;
    case FieldKind::Double:
      if (!isNumeric(value)) return false;
      converted = value.toDouble();
      return true;
    case FieldKind::Number:
      if (!isNumeric(value)) return false;
      // Number keeps the variant's own numeric type, unlike Double, which turns an integer 3 into
      // 3.0.
      converted = value;
      return true;
    case FieldKind::String:
      if (id != QMetaType::QString) return false;
      converted = value;
      return true;
    case FieldKind::Date:
      if (id != QMetaType::QDateTime) return false;
      converted = value;
      return true;
    case FieldKind::Data:
      if (id != QMetaType::QByteArray) return false;
      converted = value;
      return true;
    case FieldKind::Array:
      // A string list is accepted as well and becomes a list of variants; likewise a hash becomes
      // a map below.
      if (id != QMetaType::QVariantList && id != QMetaType::QStringList) return false;
      converted = value.toList();
      return true;
    case FieldKind::Dictionary:
      if (id != QMetaType::QVariantMap && id != QMetaType::QVariantHash) return false;
      converted = value.toMap();
      return true;
    case FieldKind::Object:
      converted = value;
      return true;
  }
  return false;
}

}  // namespace fields

// The class's own fields come first, then those of each base. Redeclared names appear more than
// once, so callers that build a dictionary must keep the first.
std::vector<const FieldInfo*> rt_propertiesWithSuperClass(const ClassInfo& info) {
  std::vector<const FieldInfo*> out;
  for (const ClassInfo* c = &info; c; c = c->superClass()) {
    for (const FieldInfo& f : c->fields()) out.push_back(&f);
  }
  return out;
}

namespace {

QVariantMap filled(const Reflectable& object, bool withNull) {
  QVariantMap out;
  QSet<QString> seen;
  for (const FieldInfo* f : rt_propertiesWithSuperClass(object.classInfo())) {
    if (seen.contains(f->name)) continue;
    // The name is marked before the value is read. Otherwise a subclass field without a value
    // would let the hidden base field of the same name supply one.
    seen.insert(f->name);
    const QVariant v = f->get(object);
    if (v.isValid()) {
      out.insert(f->name, v);
    } else if (withNull) {
      out.insert(f->name, quill::nullPlaceholder());
    }
  }
  return out;
}

}  // namespace

QVariantMap rt_propertiesFilledWithSuperClass(const Reflectable& object) { return filled(object, false); }

QVariantMap rt_propertiesFilledNullWithSuperClass(const Reflectable& object) { return filled(object, true); }

// Needs only the class, not an object, and gives a starting value for each field whose kind has
// one.
QVariantMap rt_propertiesFilledWithBaseValuesSuperClass(const ClassInfo& info) {
  QVariantMap out;
  QSet<QString> seen;
  for (const FieldInfo* f : rt_propertiesWithSuperClass(info)) {
    if (seen.contains(f->name)) continue;
    seen.insert(f->name);
    switch (f->kind) {
      case FieldKind::Number: out.insert(f->name, qint64(0)); break;
      // Built from a literal to be empty but not null, since toVariant treats a null string as no
      // value. The byte array below follows the same rule.
      case FieldKind::String: out.insert(f->name, QString(QLatin1String(""))); break;
      // The current time is the base value, so two calls can give different dictionaries.
      case FieldKind::Date: out.insert(f->name, QDateTime::currentDateTimeUtc()); break;
      case FieldKind::Data: out.insert(f->name, QByteArray("")); break;
      case FieldKind::Array: out.insert(f->name, QVariantList()); break;
      case FieldKind::Dictionary: out.insert(f->name, QVariantMap()); break;
      default: break;  // scalars and untyped values name no class to make
    }
  }
  return out;
}

// Writes one "name=value" line per field, then calls itself for the superclass with the same
// object. There is no check for repeated names, so a redeclared field is listed for both classes.
QString autoDescribe(const Reflectable& object, const ClassInfo& info) {
  QStringList lines;
  for (const FieldInfo& f : info.fields()) {
    const QVariant v = f.get(object);
    // A secret without a value is not masked, so the text still shows that it is unset. Bool
    // fields stay readable, as they hold only a yes or no.
    const bool secret = quill::isSecretKey(f.name) && v.isValid() && f.kind != FieldKind::Bool;
    lines << QStringLiteral("%1=%2").arg(f.name, secret ? quill::kMaskedSecret : quill::describe(v));
  }
  QString text = lines.join(QLatin1Char('\n'));
  if (info.superClass()) text += QLatin1Char('\n') + autoDescribe(object, *info.superClass());
  return text;
}

QString autoDescribe(const Reflectable& object) { return autoDescribe(object, object.classInfo()); }

// Lists the class's own fields without those of its bases. No class gives nothing, while a class
// without fields gives an empty map.
std::optional<QMap<QString, QString>> PropertyUtil::classPropsFor(const ClassInfo* info) {
  if (!info) return std::nullopt;
  QMap<QString, QString> out;
  for (const FieldInfo& f : info->fields()) out.insert(f.name, f.typeText());
  return out;
}

}  // namespace skylark
