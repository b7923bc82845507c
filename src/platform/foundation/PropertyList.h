// XML and binary property-list files as QVariant trees: maps, lists, strings, integers, reals,
// booleans, data and dates. Written by libplist; read by our own readers (an XML file they decline
// goes through libplist's general reader).
// Files are replaced atomically, so a failed write keeps the old file.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

namespace skylark {

struct PropertyList {
  enum class Format { Xml, Binary };

  // Either form, told apart by its first bytes. An invalid QVariant and an error for anything else.
  static QVariant fromData(QByteArrayView data, Error* error = nullptr);
  // Empty, with the error set, when the tree holds a value a property list cannot (null, other types)
  // or nests past the depth limit.
  static QByteArray toData(const QVariant& value, Format format, Error* error = nullptr);

  static QVariant readFile(const QString& path, Error* error = nullptr);
  static Error writeFile(const QString& path, const QVariant& value, Format format = Format::Xml);
};

}  // namespace skylark
