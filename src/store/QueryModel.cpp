// The full-text search result's text form.
#include "store/QueryModel.h"

#include <QStringList>

namespace skylark {

QString QueryModel::description() const {
  QStringList parts;
  for (auto it = filter.cbegin(); it != filter.cend(); ++it) {
    parts << QStringLiteral("%1: %2 ids").arg(it.key()).arg(it.value().size());
  }
  return QStringLiteral("QueryModel {%1}").arg(parts.join(QStringLiteral(", ")));
}

}  // namespace skylark
