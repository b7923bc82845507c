/*
 * Prefixes drag payloads with a random token and strips it again on drop; seal() and
 * openOwnPayload() work together only because both read the one token sessionToken() makes on
 * first use.
 */
#include "core/KDragTrust.h"

#include <QMimeData>
#include <QRandomGenerator>

#include "core/KDraggingInfo.h"

namespace skylark {

const QByteArray& KDragTrust::sessionToken() {
  static const QByteArray token = [] {
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes;
  }();
  return token;
}

QByteArray KDragTrust::seal(const QByteArray& payload) { return sessionToken() + payload; }

std::optional<QByteArray> KDragTrust::openOwnPayload(const KDraggingInfo& info, const QString& mimeType) {
  if (!info.fromThisProcess() || !info.data || !info.data->hasFormat(mimeType)) return std::nullopt;
  const QByteArray data = info.data->data(mimeType);
  const QByteArray& token = sessionToken();
  if (data.size() < token.size() || !data.startsWith(token)) return std::nullopt;
  // An empty payload, sealed, is just the 16 token bytes and gives an empty array here, which is
  // not nullopt.
  return data.mid(token.size());
}

}  // namespace skylark
