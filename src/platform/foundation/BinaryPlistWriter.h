// Builds a binary property list ("bplist00") object by object. Children are added before the
// containers that refer to them; each add answers the object's reference.
// Unlike libplist it writes a real in the width it is asked for (4 bytes only for single precision).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace skylark {

class BinaryPlistWriter {
 public:
  using Ref = uint32_t;

  Ref addBool(bool value);
  Ref addInteger(int64_t value);
  Ref addReal(double value);
  Ref addFloat(float value);
  Ref addDate(double secondsSince2001);
  Ref addData(const QByteArray& bytes);
  Ref addString(const QString& text);  // equal strings share one object
  Ref addUid(uint64_t uid);
  Ref addArray(std::span<const Ref> items);
  // keys[i] maps to values[i]; both spans have the same length.
  Ref addDictionary(std::span<const Ref> keys, std::span<const Ref> values);

  QByteArray finish(Ref root) const;
  size_t objectCount() const { return objects_.size(); }

 private:
  struct Object {
    uint8_t marker = 0;        // 0: leaf bytes in leaves_; else container marker (0xA0 / 0xD0)
    uint32_t start = 0;        // leaves_ offset or refs_ index
    uint32_t length = 0;       // leaf byte length or number of refs
    uint32_t count = 0;        // container element count
  };
  Ref addLeaf(const QByteArray& bytes);
  void appendHeader(QByteArray* out, uint8_t type, uint64_t count) const;

  std::vector<Object> objects_;
  std::vector<Ref> refs_;
  QByteArray leaves_;
  QHash<QString, Ref> strings_;
};

}  // namespace skylark
