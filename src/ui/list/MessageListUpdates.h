// How new mail, vanished mail and changed flags reach the message list: the account back ends
// (through their list neighbours in the composition root), local imports, sends and rules call
// these from any thread; the list merges them on its own queue.
#pragma once

#include <QList>

#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

class MessageListUpdates {
 public:
  virtual ~MessageListUpdates() = default;
  // Messages newly stored in `folder` (null: wherever they are).
  virtual void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) = 0;
  // Messages that left `folder` (null: wherever they were shown).
  virtual void RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) = 0;
  // Messages whose flags or folders changed: they are tested again and drawn again.
  virtual void ReloadMessages(const QList<LightModelPtr>& records) = 0;
};

}  // namespace skylark
