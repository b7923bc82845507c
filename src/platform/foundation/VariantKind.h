// Which QVariant types count as integers: the one list the archive and property-list codecs, the
// database binding and the reflection helpers share. The three char types are integer types too
// (a QChar is a character and is not).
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
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return true;
    default: return false;
  }
}

}  // namespace skylark
