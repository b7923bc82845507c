// The program's own drag type "msgs": the dragged messages as (row id, account row id, uid and
// flags per folder, local) entries, with the random token of this run of the program. Any X11
// client can offer the type, so readers act only on a payload that carries this run's token and
// whose numbers are sound: anything else is refused as a whole.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

struct DraggedMessage {
  struct Place {
    qint64 uid = 0;
    qint64 flags = 0;
    bool operator==(const Place&) const = default;
  };
  qint64 idx = 0;    // the message's row id in its account's store
  qint64 accid = 0;  // its account's row id
  std::map<qint64, Place> folderuids;  // folder row id → uid and flags there
  bool local = false;
  bool operator==(const DraggedMessage&) const = default;

  static DraggedMessage of(LightModel& message);
};

class MessageDragPayload {
 public:
  // The pasteboard type, "msgs" in the program's MIME space.
  static QString type();
  // Random, made on first use and kept for the whole run.
  static const QByteArray& sessionToken();

  static QByteArray encode(const QList<DraggedMessage>& messages, const QByteArray& token = sessionToken());
  // The entries, or the reason the payload is refused: another token (or none), a damaged
  // encoding, or a number out of range.
  static std::optional<QList<DraggedMessage>> decode(const QByteArray& data, Error* error = nullptr,
                                                     const QByteArray& token = sessionToken());
};

}  // namespace skylark
