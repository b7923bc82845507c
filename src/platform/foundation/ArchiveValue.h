// The value tree of keyed archives: null, numbers, strings, data, dates, colours, arrays, sets,
// dictionaries and the program's own archivable objects. Containers and objects are shared handles,
// so a value stored twice is archived once and comes back as one shared value.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace skylark {

class ArchiveWriter;
class ArchiveValue;
class ArchiveDictionary;

// A class of the program that archives itself by keyed fields. It is read back by the decoder that
// the class registers under its name (ArchiveRegistry).
class Archivable {
 public:
  virtual ~Archivable() = default;
  virtual QString archiveClassName() const = 0;
  // The class and its bases, most derived first, as the archive's class record lists them.
  virtual QStringList archiveClassChain() const { return {archiveClassName(), QStringLiteral("NSObject")}; }
  virtual void encodeWithCoder(ArchiveWriter& coder) const = 0;
};

// The RGB form of the platform colour class. colorSpace 1 is calibrated RGB, 2 device RGB.
struct ArchiveColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  int colorSpace = 1;
  bool operator==(const ArchiveColor&) const = default;
};

class ArchiveValue {
 public:
  enum class Type { Null, Bool, Integer, Real, Float, String, Data, Date, Color, Array, Set, Dictionary, Object };

  ArchiveValue() = default;
  ArchiveValue(std::nullptr_t) {}
  ArchiveValue(bool v) : v_(v) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  ArchiveValue(I v) : v_(qint64(v)) {}
  ArchiveValue(double v) : v_(v) {}
  ArchiveValue(float v) : v_(v) {}  // kept single precision: a 4-byte real in the archive
  ArchiveValue(const QString& v) : v_(v) {}
  ArchiveValue(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
  ArchiveValue(const QByteArray& v) : v_(v) {}
  ArchiveValue(const QDateTime& v) : v_(v) {}
  ArchiveValue(const ArchiveColor& v) : v_(v) {}
  ArchiveValue(std::shared_ptr<Archivable> object);
  template <class T>
    requires std::is_base_of_v<Archivable, T>
  ArchiveValue(std::shared_ptr<T> object) : ArchiveValue(std::static_pointer_cast<Archivable>(std::move(object))) {}

  static ArchiveValue array(QList<ArchiveValue> items = {}, bool isMutable = false);
  static ArchiveValue set(QList<ArchiveValue> items = {}, bool isMutable = false);
  static ArchiveValue dictionary(ArchiveDictionary entries, bool isMutable = false);
  static ArchiveValue dictionary(bool isMutable = false);
  static ArchiveValue mutableString(const QString& text);
  static ArchiveValue mutableData(const QByteArray& bytes);
  // A QVariant tree of maps, lists, strings, numbers, data and dates; anything else becomes null.
  static ArchiveValue fromVariant(const QVariant& value);

  Type type() const;
  bool isNull() const { return type() == Type::Null; }
  bool isNumber() const;
  // Arrays, sets, dictionaries, strings and data remember whether they were the mutable class.
  bool isMutable() const { return mutable_; }

  // Typed reads: the default when the value is of another kind. Numbers convert among themselves.
  bool toBool(bool defaultValue = false) const;
  qint64 toInt64(qint64 defaultValue = 0) const;
  double toDouble(double defaultValue = 0) const;
  float toFloat(float defaultValue = 0) const;
  QString toString(const QString& defaultValue = {}) const;
  QByteArray toData(const QByteArray& defaultValue = {}) const;
  QDateTime toDateTime(const QDateTime& defaultValue = {}) const;
  ArchiveColor toColor(const ArchiveColor& defaultValue = {}) const;
  QVariant toVariant() const;  // objects and colours become an invalid QVariant

  // Elements of an array or set, entries of a dictionary; null for other kinds. Changes through
  // these pointers are seen by every copy of the value (the container is shared).
  QList<ArchiveValue>* items() const;
  ArchiveDictionary* entries() const;
  std::shared_ptr<Archivable> object() const;
  template <class T>
  std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

  // What makes two values the same archived object: the container or object address; null for scalars.
  const void* identity() const;

  // Scalars by value (any two numbers by numeric value), containers by content, objects by identity.
  bool operator==(const ArchiveValue& other) const;

 private:
  struct Items {
    QList<ArchiveValue> list;
  };
  using Storage = std::variant<std::monostate, bool, qint64, double, float, QString, QByteArray, QDateTime, ArchiveColor,
                               std::shared_ptr<Items>, std::shared_ptr<ArchiveDictionary>, std::shared_ptr<Archivable>>;
  bool equals(const ArchiveValue& other, int depth) const;
  QVariant variantOf(int depth) const;

  Storage v_;
  bool mutable_ = false;
  bool set_ = false;
};

// An ordered dictionary with keys of any archive value (strings, or numbers as in folder maps).
class ArchiveDictionary {
 public:
  using Entry = std::pair<ArchiveValue, ArchiveValue>;
  ArchiveDictionary() = default;
  ArchiveDictionary(std::initializer_list<Entry> entries);

  void insert(const ArchiveValue& key, const ArchiveValue& value);  // replaces an equal key
  void append(const ArchiveValue& key, const ArchiveValue& value);  // no duplicate test; a later key wins on lookup
  bool remove(const ArchiveValue& key);
  const ArchiveValue* find(const ArchiveValue& key) const;
  ArchiveValue value(const ArchiveValue& key) const;
  bool contains(const ArchiveValue& key) const { return find(key) != nullptr; }
  qsizetype size() const { return qsizetype(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  void reserve(qsizetype n) { entries_.reserve(size_t(n)); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace skylark
