// The selection tests: membership questions of the messages, nothing changed.
#include "app/menus/SelectionTests.h"

#include "accounts/AccountModel.h"
#include "app/logic/MessageOpsCommands.h"
#include "model/ModelServices.h"

#include <QCoreApplication>

namespace skylark::selection {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

// The message's uid in its account's standard folder of that code; 0 when it has none there.
qint64 uidInStandard(const LightModelPtr& m, qint64 code) {
  // A message without an account, or an account without that folder, gives 0, the same answer as a
  // message outside the folder. Callers read the sign: above 0 is membership, below 0 a change
  // still pending.
  const AccountPtr account = m->acc();
  const FolderPtr folder = account ? account->GetStandardFolder(code) : nullptr;
  return folder ? m->UidForFolderId(folder->rowid()) : 0;
}

// A pending, negative uid does not count as starred here. The folder shown may be null, and then
// the Starred folder alone decides.
bool starred(const LightModelPtr& m, const FolderPtr& shown) {
  return uidInStandard(m, kFolderStarred) > 0 || (shown && m->isFolderStarred(shown));
}

}  // namespace

bool canStar(const Messages& messages, const FolderPtr& shown) {
  for (const LightModelPtr& m : messages)
    if (m && !starred(m, shown)) return true;
  return false;
}

bool canMakeImportant(const Messages& messages) {
  for (const LightModelPtr& m : messages)
    if (m && !m->isFolderImportant()) return true;
  return false;
}

// An empty selection gives true here and in canTrash, since no message objects, while canStar and
// canMakeImportant give false for it.
bool canSpam(const Messages& messages) {
  for (const LightModelPtr& m : messages)
    if (m && m->isFolderSpam()) return false;
  return true;
}

bool canTrash(const Messages& messages) {
  for (const LightModelPtr& m : messages)
    if (m && m->isTrash()) return false;
  return true;
}

bool canDelete(const FolderPtr& shown) { return shown && shown->standardFolderid() == kFolderTrash; }

int canMute(const Messages& messages) { return MessageOpsCommands::canMute(messages); }

bool hasFakes(const Messages& messages) {
  for (const LightModelPtr& m : messages)
    if (m && m->isFake()) return true;
  return false;
}

MarkInfo InfoStar(const Messages& messages, const FolderPtr& shown) {
  MarkInfo info;
  // The pending check comes before the count: a single negative uid disables the item for the
  // whole selection and leaves mark at 0.
  for (const LightModelPtr& m : messages)
    if (m && uidInStandard(m, kFolderStarred) < 0) {
      info.disable = true;
      info.title = tr("Starring");
      return info;
    }
  // With three messages of which two are starred, count is 2 and the item stars (3); with all
  // three starred it unstars (4). A null entry adds nothing to count but is part of size(), so it
  // keeps the item at 3.
  qsizetype count = 0;
  for (const LightModelPtr& m : messages) count += m && starred(m, shown);
  const bool all = count == messages.size();
  info.mark = all ? 4 : 3;
  info.title = tr(all ? "Mark as Unstarred" : "Mark as Starred");
  return info;
}

MarkInfo InfoImportant(const Messages& messages) {
  MarkInfo info;
  // One account without an Important folder settles the whole selection. A null message ends here
  // too, which is why the loops below use m without testing it.
  for (const LightModelPtr& m : messages) {
    const AccountPtr account = m ? m->acc() : nullptr;
    if (!account || !account->GetStandardFolder(kFolderImportant)) {
      info.mark = 7;
      info.title = tr("Mark as Important");
      info.missingImportant = true;
      return info;
    }
  }
  for (const LightModelPtr& m : messages)
    if (uidInStandard(m, kFolderImportant) < 0) {
      info.disable = true;
      info.title = tr("Making Important");
      return info;
    }
  qsizetype count = 0;
  for (const LightModelPtr& m : messages) count += m->isFolderImportant();
  const bool all = count == messages.size();
  info.mark = all ? 8 : 7;
  info.title = tr(all ? "Mark as Not Important" : "Mark as Important");
  return info;
}

}  // namespace skylark::selection
