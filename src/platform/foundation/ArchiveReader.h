// The coder an Archivable class reads its keyed fields from. Every typed read answers its default
// when the key is missing or holds a value of another kind; numbers convert among themselves.
#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/BinaryPlistReader.h"

#include <QAnyStringView>

namespace skylark {

class KeyedArchiveDecoder;

class ArchiveReader {
 public:
  bool contains(QAnyStringView key) const;
  ArchiveValue decode(QAnyStringView key) const;  // null when missing
  qint64 decodeInt64(QAnyStringView key, qint64 defaultValue = 0) const;
  bool decodeBool(QAnyStringView key, bool defaultValue = false) const;
  double decodeDouble(QAnyStringView key, double defaultValue = 0) const;
  float decodeFloat(QAnyStringView key, float defaultValue = 0) const;
  QString decodeString(QAnyStringView key, const QString& defaultValue = {}) const;
  QByteArray decodeData(QAnyStringView key, const QByteArray& defaultValue = {}) const;
  QDateTime decodeDate(QAnyStringView key, const QDateTime& defaultValue = {}) const;
  template <class T>
  std::shared_ptr<T> decodeObject(QAnyStringView key) const { return decode(key).objectAs<T>(); }

  QStringList keys() const;    // the field names, without the archive's own "$class"
  QString className() const { return BinaryPlistReader::string(className_); }
  // Makes the whole unarchiving fail with this reason (data that no default can stand in for).
  void fail(const QString& reason) const;

  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

 private:
  friend class KeyedArchiveDecoder;
  ArchiveReader(KeyedArchiveDecoder& decoder, const BinaryPlistReader::Object& record, const BinaryPlistReader::Object& className,
                size_t firstField, size_t lastField)
      : decoder_(decoder), record_(record), className_(className), firstField_(firstField), lastField_(lastField) {}
  bool find(QAnyStringView key, uint64_t* index) const;

  KeyedArchiveDecoder& decoder_;
  BinaryPlistReader::Object record_;
  BinaryPlistReader::Object className_;
  size_t firstField_ = 0, lastField_ = 0;  // the record's names in the decoder's field stack
};

}  // namespace skylark
