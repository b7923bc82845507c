// What the message commands can do with a selection: star, make important, spam, trash, delete,
// archive, mute, and whether an operation on one of them is still pending. Pure functions over
// the messages' folder membership and the folder shown in the main window, each one pass over the
// messages that stops at the first message that decides.
#pragma once

#include "model/FolderModel.h"
#include "model/LightModel.h"

#include <QList>
#include <QString>

namespace skylark::selection {

using Messages = QList<LightModelPtr>;

// Any message not starred (in the Starred folder, or flagged in the folder shown).
bool canStar(const Messages& messages, const FolderPtr& shown);
// Any message not in its account's Important folder.
bool canMakeImportant(const Messages& messages);
// No message in its account's Spam folder.
bool canSpam(const Messages& messages);
// No message in its account's Trash.
bool canTrash(const Messages& messages);
// The folder shown is Trash: the context menu's Delete deletes for good.
bool canDelete(const FolderPtr& shown);
// 0 the one conversation can be muted, 1 it is muted, 2 neither (several conversations or
// accounts, a message of no conversation, a first message neither muted nor in the Inbox).
int canMute(const Messages& messages);
// A message is a placeholder of an operation the server has not confirmed yet.
bool hasFakes(const Messages& messages);

// The star and important items: title, mark code (3/4 star, 7/8 important; 0 while disabled) and
// whether a change is still pending.
struct MarkInfo {
  QString title;
  qint64 mark = 0;
  bool disable = false;
  bool missingImportant = false;
};
MarkInfo InfoStar(const Messages& messages, const FolderPtr& shown);
MarkInfo InfoImportant(const Messages& messages);

}  // namespace skylark::selection
