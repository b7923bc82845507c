// Which QVariant types the archive and property-list codecs treat as integers.
#pragma once

#include <QMetaType>

namespace skylark {

inline bool isIntegerMetaType(int typeId) {
  switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
  }
}

}  // namespace skylark
