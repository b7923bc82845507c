// What a POP account's downloads tell the rest of the program: the message list, the counts, the
// new-mail alerts, the spam filter and the incoming rules. Every call defaults to nothing, so the
// account runs headless and tests record what it asked for.
#pragma once

#include <QList>

#include "model/LightModel.h"

namespace skylark {

class PopNeighbours {
 public:
  virtual ~PopNeighbours() = default;
  // New mail of the folder for the list (shown only when that folder is the one on screen).
  virtual void AddLayoutMessages(const FolderPtr& /*folder*/, const QList<LightModelPtr>& /*records*/) {}
  // Records gone or changed: their rows are drawn again.
  virtual void ReloadMessages(const QList<LightModelPtr>& /*records*/) {}
  // The new Inbox messages the spam filter moved away.
  virtual QList<LightModelPtr> FilterSpam(const QList<LightModelPtr>& /*inserted*/) { return {}; }
  // The incoming rules over new mail; the messages they acted on.
  virtual QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& /*records*/, bool /*inbound*/,
                                               const FolderPtr& /*folder*/) {
    return {};
  }
  virtual void Notify(const LightModelPtr& /*record*/) {}
  virtual void FolderCountChanged() {}
};

}  // namespace skylark
