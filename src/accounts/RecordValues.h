// Small readers shared by the account records: typed looks at property-list values, and the
// keyed archive of a list of dictionaries that the aliases and signatures columns hold.
#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include "platform/foundation/Error.h"

namespace skylark::records {

// Booleans and every kind of number; strings that look like numbers are not numbers.
bool isNumber(const QVariant& v);
// The dictionaries of a keyed archive of an array (other elements skipped); an error for bytes
// that are not such an archive. Empty bytes hold an empty list.
Error decodeDictionaryList(const QByteArray& data, const std::function<void(const QVariantMap&)>& each);
QByteArray encodeDictionaryList(const QList<QVariantMap>& list);

}  // namespace skylark::records
