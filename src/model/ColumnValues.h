// How the records read the values of stored rows: which values are numbers, and numbers read the
// way the store's columns may hold them (reals in integer columns, numbers stored as text).
#pragma once

#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/foundation/VariantKind.h"

namespace skylark {

inline bool isNumberVariant(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return false;
  const int t = v.typeId();
  return isIntegerMetaType(t) || t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::Bool;
}

// Numbers as they are (reals cut), text by the integer at its start (0 when none); nothing for
// NULL and for kinds that hold no number.
inline std::optional<qint64> integerColumn(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::QString) {
    const QByteArray text = v.toString().toUtf8();
    return qint64(std::strtoll(text.constData(), nullptr, 10));
  }
  if (!isNumberVariant(v)) return std::nullopt;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
    const double d = v.toDouble();
    return std::isfinite(d) ? std::optional<qint64>(qint64(d)) : std::nullopt;
  }
  return v.toLongLong();
}

// The same for seconds and other reals.
inline std::optional<double> realColumn(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::QString) {
    const QByteArray text = v.toString().toUtf8();
    const double d = std::strtod(text.constData(), nullptr);
    return std::isfinite(d) ? d : 0.0;
  }
  if (!isNumberVariant(v)) return std::nullopt;
  const double d = v.toDouble();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

}  // namespace skylark
