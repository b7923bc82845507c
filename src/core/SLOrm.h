// Small records that persist themselves by their declared fields: a dictionary from field name to
// value plus the class name under "typex", read back into a record of that class. Built on it:
// equality by key, copies, keyed archiving, one property-list file per record in a folder and one
// user-defaults entry per record.
#pragma once

#include "core/LockedValue.h"
#include "core/Reflection.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace skylark {

class ArchiveReader;
class ArchiveWriter;
class UserDefaults;

// A record class derives from SLOrm, declares its fields in a static ClassInfo whose base is
// SLOrm::staticClassInfo() (or another record class's) and gives a factory, so "typex" finds it.
// Every field value must be a property-list value for the file and user-defaults forms. A record
// is used from one thread at a time; keyx and pathx may be read from any thread.
class SLOrm : public Reflectable, public Archivable {
 public:
  SLOrm() = default;
  ~SLOrm() override = default;
  SLOrm(const SLOrm&) = delete;
  SLOrm& operator=(const SLOrm&) = delete;

  static const ClassInfo& staticClassInfo();
  const ClassInfo& classInfo() const override { return staticClassInfo(); }

  // A new record of the class with keyx set; nullptr (and a log line) on failure.
  static std::shared_ptr<SLOrm> ormWithKey(const ClassInfo& info, const QString& key);
  template <class T>
  static std::shared_ptr<T> ormWithKey(const QString& key) {
    return std::dynamic_pointer_cast<T>(ormWithKey(T::staticClassInfo(), key));
  }
  // A new record of the class the dictionary's "typex" names, every other entry set on it; nullptr
  // (and a log line) for no dictionary, no "typex", a name that is no record class, or an entry
  // the class cannot take. Never a partly filled record.
  static std::shared_ptr<SLOrm> ormWithDictionary(const QVariant& dictionary);
  // The record stored in a property-list file; nullptr (and a log line) on failure.
  static std::shared_ptr<SLOrm> ormFromPath(const QString& path);

  // Field name to value for every field with a value, over the class and its bases.
  QVariantMap properties() const;
  // properties() with "typex" = the class name.
  QVariantMap propertiesWithType() const;
  // The dictionary's text form, secrets masked.
  QString description() const;

  // True for the record itself and, for a record of this class or a class derived from it,
  // isEqualToOrm; false for anything else.
  bool isEqual(const SLOrm* other) const;
  // True for the record itself, otherwise exactly when both keys are present and equal.
  bool isEqualToOrm(const SLOrm& other) const;
  // Agrees with isEqual: records with a key hash by it, others by identity.
  std::size_t hash() const;

  // A new record of the same class holding the same values; nullptr (and a log line) on failure.
  std::shared_ptr<SLOrm> copy() const;

  // Keyed archiving: one entry per field with a value. Record classes that appear in archives
  // register their decoder once with registerArchiveClass.
  QString archiveClassName() const override { return classInfo().name(); }
  QStringList archiveClassChain() const override;
  void encodeWithCoder(ArchiveWriter& coder) const override;
  static std::shared_ptr<Archivable> initWithCoder(ArchiveReader& coder);
  static void registerArchiveClass(const ClassInfo& info);

  // The record's file in a folder: pathx with the extension "plist". Empty when pathx is empty or
  // is no plain file name (a record read from a tampered file must not write outside the folder).
  QString filePathInDirectory(const QString& dir) const;
  // Removes the record's file; true when it was removed.
  bool deleteFromDirectory(const QString& dir) const;
  // Writes the typed dictionary to the record's file, replacing it atomically; false for a record
  // that has no file name yet.
  bool updateToDirectory(const QString& dir) const;
  // Gives the record a new file name (a UUID) and writes it there; on failure the old name stays.
  bool createToDirectory(const QString& dir);

  // The user-defaults entry "<storeKey>_<keyx>" set to the typed dictionary, or removed, written
  // to disk at once.
  static QString userDefaultsKey(const QString& storeKey, const QString& key);
  Error writeToUserDefaults(const QString& storeKey, UserDefaults& defaults) const;
  Error deleteFromUserDefaults(const QString& storeKey, UserDefaults& defaults) const;

  QString keyx() const { return keyx_.get(); }
  void setKeyx(const QString& key) { keyx_.set(key); }
  QString pathx() const { return pathx_.get(); }
  void setPathx(const QString& path) { pathx_.set(path); }

 private:
  // Sets every entry but "typex" on the record; the first name it cannot take, or nothing.
  std::optional<QString> setEntries(const QVariantMap& entries);

  LockedValue<QString> keyx_;
  LockedValue<QString> pathx_;
  mutable std::vector<ArchiveValue> archived_;  // the values of the last encoding, see encodeWithCoder
};

}  // namespace skylark
