// Emptying the Trash or the Spam folder: which messages go and what the confirmation says. Only
// messages with a uid in that very folder are taken: conversations reach into Inbox and Sent,
// and those members must never be deleted with the Trash.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "model/ModelServices.h"

namespace skylark {

struct EmptyFolderRequest {
  FolderPtr folder;
  QList<LightModelPtr> messages;  // each once, with a uid above 0 in the folder
  bool spam = false;
  QString messageText;      // "Empty Trash?" or "Empty Spam?"
  QString informativeText;  // with the count

  // Nothing unless the folder is a Trash (7) or Spam (8) folder with something to remove.
  static std::optional<EmptyFolderRequest> make(const FolderPtr& folder, const QList<LightModelPtr>& candidates);
  // The button's title (and tooltip) for a folder code; nothing for other folders.
  static std::optional<QString> buttonTitle(qint64 folderCode);
};

}  // namespace skylark
