// Records persisted by their field tables: dictionaries, equality, copies, keyed archiving, files
// and user-defaults entries.
#include "core/SLOrm.h"

#include "core/Description.h"
#include "core/LogSink.h"
#include "core/QuillString.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveRegistry.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <functional>

namespace skylark {

namespace {

// Turns a record into a map from field name to value and back through the field tables. Writing
// collects the fields that hold a value and, for files and user defaults, adds the class name
// under "typex"; reading looks that name up in the registry, makes a new record and passes the
// entries to the field setters. Keyed archives take the class name from the coder instead. A
// refused entry makes the reader drop the record and return nullptr. File names come from pathx
// and user-defaults entries from keyx.
const QString kTypeKey = QStringLiteral("typex");
const QString kPlistExtension = QStringLiteral(".plist");

void logError(const QString& text) { SystemLog(kLogWordError, text); }

// keyx and pathx are read and replaced whole under their own locks, so their table entries are
// written by hand rather than from a data member.
FieldInfo lockedStringField(const char* name, LockedValue<QString> SLOrm::*member) {
  FieldInfo info;
  info.name = QString::fromLatin1(name);
  info.kind = FieldKind::String;
  info.get = [member](const Reflectable& object) -> QVariant {
    return fields::toVariant(FieldKind::String, (static_cast<const SLOrm&>(object).*member).get());
  };
  info.set = [member](Reflectable& object, const QVariant& value) -> bool {
    QVariant converted;
    if (!fields::fromVariant(FieldKind::String, value, converted)) return false;
    (static_cast<SLOrm&>(object).*member).set(converted.isValid() ? converted.toString() : QString());
    return true;
  };
  return info;
}

// The record class a stored name stands for; only classes derived from SLOrm that can be made
// qualify, so a stored name cannot make an object of any other class.
const ClassInfo* recordClassNamed(const QString& name) {
  const ClassInfo* info = ClassRegistry::shared().classNamed(name);
  if (!info || !info->isKindOf(SLOrm::staticClassInfo())) return nullptr;
  return info;
}

// A class without a factory drops out here: create() gives nullptr, the cast passes it on, and
// callers must check for it.
std::shared_ptr<SLOrm> makeRecord(const ClassInfo& info) { return std::dynamic_pointer_cast<SLOrm>(info.create()); }

}  // namespace

const ClassInfo& SLOrm::staticClassInfo() {
  // Built on the first call and kept from then on; derived tables hold its address as their base,
  // and the null link ends the chain.
  static const ClassInfo info(QStringLiteral("SLOrm"), nullptr,
                              {lockedStringField("keyx", &SLOrm::keyx_), lockedStringField("pathx", &SLOrm::pathx_)},
                              [] { return std::make_shared<SLOrm>(); });
  return info;
}

// Stops at the first refused entry and leaves the earlier ones set, so callers must discard the
// record. With keyx "a", typex "Note" and an undeclared "zzz", keyx is set, typex is skipped and
// "zzz" is returned.
std::optional<QString> SLOrm::setEntries(const QVariantMap& entries) {
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
    if (it.key() == kTypeKey) continue;
    if (!setValueForKey(it.key(), it.value())) return it.key();
  }
  return std::nullopt;
}

std::shared_ptr<SLOrm> SLOrm::ormWithKey(const ClassInfo& info, const QString& key) {
  std::shared_ptr<SLOrm> record = makeRecord(info);
  if (!record) {
    logError(QStringLiteral("SL2Orm ormWithKey %1 is no record class").arg(info.name()));
    return nullptr;
  }
  // The key goes in before properties() is read, so it takes part in the pass below.
  record->setKeyx(key);
  // Every field with a value passes through its setter once, as a record read back would.
  if (const auto refused = record->setEntries(record->properties())) {
    logError(QStringLiteral("SL2Orm ormWithKey cannot set \"%1\"").arg(*refused));
    return nullptr;
  }
  return record;
}

std::shared_ptr<SLOrm> SLOrm::ormWithDictionary(const QVariant& dictionary) {
  if (dictionary.typeId() != QMetaType::QVariantMap) {
    logError(QStringLiteral("SL2Orm nil props ormFromPath"));
    return nullptr;
  }
  const QVariantMap entries = dictionary.toMap();
  const QVariant type = entries.value(kTypeKey);
  // A missing "typex" reads as an invalid variant and fails this same test.
  if (type.typeId() != QMetaType::QString) {
    logError(QStringLiteral("SL2Orm nil typex ormFromPath"));
    return nullptr;
  }
  const ClassInfo* info = recordClassNamed(type.toString());
  std::shared_ptr<SLOrm> record = info ? makeRecord(*info) : nullptr;
  if (!record) {
    logError(QStringLiteral("SL2Orm nil Class ormFromPath"));
    return nullptr;
  }
  if (const auto refused = record->setEntries(entries)) {
    logError(QStringLiteral("SL2Orm readFromPath cannot set \"%1\" on %2").arg(*refused, info->name()));
    return nullptr;
  }
  return record;
}

std::shared_ptr<SLOrm> SLOrm::ormFromPath(const QString& path) {
  Error error;
  const QVariant dictionary = PropertyList::readFile(path, &error);
  // A file that reads well but holds something other than a dictionary at its root is refused too.
  if (!error.ok() || dictionary.typeId() != QMetaType::QVariantMap) {
    logError(QStringLiteral("SL2Orm nil props ormFromPath"));
    return nullptr;
  }
  return ormWithDictionary(dictionary);
}

// Fields without a value are left out, so a record rebuilt from this map keeps whatever its
// constructor gave those fields.
QVariantMap SLOrm::properties() const { return rt_propertiesFilledWithSuperClass(*this); }

QVariantMap SLOrm::propertiesWithType() const {
  QVariantMap typed = properties();
  if (typed.contains(kTypeKey)) {
    // A class declaring its own "typex" could never be read back under its name.
    Q_ASSERT_X(false, "SLOrm", "SL2Orm typex duplicate");
    logError(QStringLiteral("SL2Orm typex duplicate"));
  }
  // Replaces an entry already under that name, so the class name wins where the assertion is
  // compiled out.
  typed.insert(kTypeKey, classInfo().name());
  return typed;
}

QString SLOrm::description() const { return quill::describe(properties()); }

bool SLOrm::isEqual(const SLOrm* other) const {
  if (other == this) return true;
  // The test runs one way: a base-class record can equal a derived one, but the derived one asked
  // about the base says no.
  if (!other || !other->classInfo().isKindOf(classInfo())) return false;
  return isEqualToOrm(*other);
}

bool SLOrm::isEqualToOrm(const SLOrm& other) const {
  if (&other == this) return true;
  const QString mine = keyx();
  const QString theirs = other.keyx();
  // The null tests matter because QString compares null equal to null and to empty; two records
  // without keys must stay different.
  return !mine.isNull() && !theirs.isNull() && mine == theirs;
}

std::size_t SLOrm::hash() const {
  const QString key = keyx();
  // Changing keyx changes the hash, so a record must keep its key while it sits in a hashed
  // container.
  return key.isNull() ? std::hash<const void*>()(this) : std::size_t(qHash(key));
}

std::shared_ptr<SLOrm> SLOrm::copy() const {
  std::shared_ptr<SLOrm> record = makeRecord(classInfo());
  // A record that could not be made reports its class name as refused, so both failures share one
  // branch. The copy also takes pathx, and so names the same file until createToDirectory renames
  // it.
  const auto refused = record ? record->setEntries(properties()) : std::optional<QString>(classInfo().name());
  if (refused) {
    logError(QStringLiteral("SL2Orm copyWithZone cannot set \"%1\"").arg(*refused));
    return nullptr;
  }
  return record;
}

QStringList SLOrm::archiveClassChain() const {
  QStringList chain;
  // Runs from the most derived class to the base: a "Note" directly under SLOrm gives Note, SLOrm,
  // NSObject.
  for (const ClassInfo* c = &classInfo(); c; c = c->superClass()) chain << c->name();
  chain << QStringLiteral("NSObject");
  return chain;
}

void SLOrm::encodeWithCoder(ArchiveWriter& coder) const {
  // The archive tells shared values apart by their address while it is being written, so the
  // containers made here must outlive the whole archive, not just this call: a freed one's
  // address could otherwise be taken for a later container's.
  archived_.clear();
  const QVariantMap values = properties();
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    // Held until this record is encoded again or destroyed, so the record must also outlive the
    // archive being written.
    archived_.push_back(ArchiveValue::fromVariant(it.value()));
    coder.encode(it.key(), archived_.back());
  }
}

std::shared_ptr<Archivable> SLOrm::initWithCoder(ArchiveReader& coder) {
  const ClassInfo* info = recordClassNamed(coder.className());
  std::shared_ptr<SLOrm> record = info ? makeRecord(*info) : nullptr;
  if (!record) {
    logError(QStringLiteral("SL2Orm initWithCoder %1 is no record class").arg(coder.className()));
    return nullptr;
  }
  // Walks the declared fields, not the archive's entries, so an archived name the class lacks is
  // ignored, whereas setEntries would refuse it.
  for (const FieldInfo* field : rt_propertiesWithSuperClass(*info)) {
    if (!coder.contains(field->name)) continue;
    const ArchiveValue value = coder.decode(field->name);
    if (value.isNull()) continue;
    if (!field->set(*record, value.toVariant())) {
      logError(QStringLiteral("SL2Orm initWithCoder cannot set \"%1\"").arg(field->name));
      return nullptr;
    }
  }
  return record;
}

void SLOrm::registerArchiveClass(const ClassInfo& info) {
  ArchiveRegistry::shared().registerClass(info.name(), [](ArchiveReader& coder) { return initWithCoder(coder); });
}

QString SLOrm::filePathInDirectory(const QString& dir) const {
  const QString name = pathx();
  // A name that SafePathComponent would alter is refused, not corrected, so a record is never
  // stored under a name other than its pathx.
  if (name.isEmpty() || SafePathComponent(name) != name) return {};
  return SafeChildPath(dir, name + kPlistExtension);
}

bool SLOrm::deleteFromDirectory(const QString& dir) const {
  const QString path = filePathInDirectory(dir);
  return !path.isEmpty() && QFile::remove(path);
}

bool SLOrm::updateToDirectory(const QString& dir) const {
  const QString path = filePathInDirectory(dir);
  // The folder must already exist; it is not created here.
  if (path.isEmpty() || !QFileInfo(dir).isDir()) return false;
  return PropertyList::writeFile(path, propertiesWithType(), PropertyList::Format::Xml).ok();
}

bool SLOrm::createToDirectory(const QString& dir) {
  const QString previous = pathx();
  // Set before writing, since both the file's path and the pathx stored inside it come from this
  // field.
  setPathx(quill::UUIDString());
  const QString first = filePathInDirectory(dir);
  if (!first.isEmpty() && QFileInfo::exists(first)) setPathx(quill::UUIDString());
  if (updateToDirectory(dir)) return true;
  setPathx(previous);
  return false;
}

QString SLOrm::userDefaultsKey(const QString& storeKey, const QString& key) {
  // Store key "notes" and key "42" give "notes_42". Both texts go in with one call, so a "%2"
  // inside the store key is not expanded.
  return QStringLiteral("%1_%2").arg(storeKey, key);
}

Error SLOrm::writeToUserDefaults(const QString& storeKey, UserDefaults& defaults) const {
  return defaults.setValue(userDefaultsKey(storeKey, keyx()), propertiesWithType());
}

Error SLOrm::deleteFromUserDefaults(const QString& storeKey, UserDefaults& defaults) const {
  // Uses the current keyx, so an entry written under an earlier key is not the one removed.
  return defaults.remove(userDefaultsKey(storeKey, keyx()));
}

}  // namespace skylark
