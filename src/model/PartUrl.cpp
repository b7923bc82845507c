// Part addresses of message pages.
#include "model/PartUrl.h"

#include <QStringList>

namespace skylark {

namespace {
// The host is a letter and the account's row id: a host of digits alone would be read as an IPv4
// address. The web layer's parser (platform/web/MessageUrl) reads the same form.
constexpr QLatin1StringView kPrefix{"skylark-part://a"};
}

QString PartUrl(const PartRef& ref) {
  return kPrefix + QString::number(ref.account) + QLatin1Char('/') + QString::number(ref.rowid) + QLatin1Char('/') +
         QString::number(ref.index);
}

std::optional<PartRef> ParsePartUrl(QStringView url) {
  if (!url.startsWith(kPrefix)) return std::nullopt;
  const QList<QStringView> fields = url.mid(kPrefix.size()).split(QLatin1Char('/'));
  if (fields.size() != 3) return std::nullopt;
  PartRef ref;
  bool ok[3] = {false, false, false};
  ref.account = fields[0].toLongLong(&ok[0]);
  ref.rowid = fields[1].toLongLong(&ok[1]);
  ref.index = fields[2].toLongLong(&ok[2]);
  if (!ok[0] || !ok[1] || !ok[2] || ref.account < 0 || ref.rowid < 0 || ref.index < 0) return std::nullopt;
  // One spelling per part: "+1" or "01" would name the same part twice.
  if (PartUrl(ref) != url) return std::nullopt;
  return ref;
}

}  // namespace skylark
