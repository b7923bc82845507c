// Proof that a drag's data comes from this run of the program. Any client of the display can
// offer our own MIME types, so a drop that moves mail or renames folders takes its data only when
// the drag started in one of our widgets and the data opens with this run's session token.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace skylark {

struct KDraggingInfo;

class KDragTrust {
 public:
  // 16 random bytes, made once per run.
  static const QByteArray& sessionToken();
  // The payload behind this run's token, as a drag source writes it.
  static QByteArray seal(const QByteArray& payload);
  // The payload of an own type when the drag is from this process and the token matches;
  // nothing for a foreign source, a missing or a wrong token.
  static std::optional<QByteArray> openOwnPayload(const KDraggingInfo& info, const QString& mimeType);
  static bool isOwnPayload(const KDraggingInfo& info, const QString& mimeType) {
    return openOwnPayload(info, mimeType).has_value();
  }
};

}  // namespace skylark
