// Part addresses of message pages.
#include "model/PartUrl.h"

#include <QStringList>

#include <map>
#include <mutex>

#include "model/LightModel.h"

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

qint64 MessagePageRow(const LightModel& m) {
  if (m.rowid() > 0) return m.rowid();
  static std::mutex mutex;
  static std::map<const LightModel*, std::pair<std::weak_ptr<const LightModel>, qint64>> rows;
  static qint64 next = qint64(1) << 40;
  std::lock_guard lock(mutex);
  const auto it = rows.find(&m);
  if (it != rows.end() && !it->second.first.expired()) return it->second.second;
  std::erase_if(rows, [](const auto& entry) { return entry.second.first.expired(); });
  std::weak_ptr<const LightModel> weak;
  try {
    weak = m.shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return 0;  // not owned by a shared pointer: no address
  }
  rows[&m] = {weak, ++next};
  return next;
}

}  // namespace skylark
