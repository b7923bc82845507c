// The account's server folders against the server's listing: the merge plan (what vanished, what
// is new, what the server renamed, what changed its selectable flag, which role each folder has:
// SPECIAL-USE or XLIST flags first, then the names of system folders in many languages, one
// folder per role), its application to the store, and the tree-wide rename and the depth-first
// delete. A listing that failed, came back empty or holds a name that did not decode removes
// nothing.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/mail/MCOIMAPFolder.h"
#include "store/FolderRows.h"

namespace skylark {

class MCOIMAPSession;

// The account's folder registry as the merge changes it (the account object implements it).
class ImapFolderRegistry {
 public:
  virtual ~ImapFolderRegistry() = default;
  virtual QList<FolderPtr> serverFolders() = 0;  // enabled server folders
  virtual void addFolder(const FolderPtr& folder) = 0;
  virtual void removeFolder(const FolderPtr& folder) = 0;
  // The folders are gone from the server: every message only they held leaves the store, the
  // others leave them. Called before their rows go.
  virtual void foldersGone(const QList<FolderPtr>& folders) = 0;
};

struct FolderMergePlan {
  struct NewFolder {
    QString name;
    bool selectable = true;
    qint64 code = 0;  // 0: none recognised here
  };
  QList<FolderPtr> removed;
  QList<NewFolder> added;
  QList<QPair<FolderPtr, NewFolder>> renamed;  // known folders the server lists under a new name
  QList<FolderPtr> selectableChanged;
  QList<QPair<FolderPtr, qint64>> codes;  // known folders taking a role they do not have
  QList<FolderPtr> cleared;               // known folders giving their role to a flagged one
  // A role whose folder the server no longer lists, and the folder the names or flags give it
  // now (empty when none does).
  struct RoleFallback {
    qint64 code = 0;
    QString gone, now;
  };
  QList<RoleFallback> fellBack;
  QChar delimiter;                        // of the first listed folder; null when none
  bool merged = false;                    // false: the listing is not to be used at all
  bool isEmpty() const {
    return removed.isEmpty() && added.isEmpty() && renamed.isEmpty() && selectableChanged.isEmpty() && codes.isEmpty() &&
           cleared.isEmpty();
  }
};

// The standard code a listed folder's flags give (SPECIAL-USE, XLIST, INBOX by its name), then,
// for Gmail, the name below "[Gmail]" or "[Google Mail]" in any of Gmail's languages; 0 for
// none, never "chats".
qint64 StandardCodeForListing(const MCOIMAPFolder& entry, bool gmail);
// The code of the flags alone (INBOX by its name too).
qint64 FlaggedCodeForListing(const MCOIMAPFolder& entry);

// The server's UIDVALIDITY of a listed folder, nothing when it cannot be told.
using ListedValidity = std::function<std::optional<uint32_t>(const QString& name)>;

// `listing` nothing: the LIST failed. A folder gone from the listing is the same folder renamed
// when one folder is gone and one is new, or when a new folder has the gone one's UIDVALIDITY
// (asked through `validity` only then, and only for new folders).
FolderMergePlan PlanFolderMerge(const QList<FolderPtr>& known, const std::optional<std::vector<MCOIMAPFolder>>& listing,
                                bool gmail, const ListedValidity& validity = {});
// Stores the plan; answers whether anything changed.
bool ApplyFolderMerge(const FolderMergePlan& plan, FolderRows& rows, ImapFolderRegistry& registry);

// The listing from the server (namespace prefix, then LIST), planned and applied.
struct FolderListOutcome {
  Error error;         // the LIST or the INBOX check failed: nothing was merged
  bool changed = false;
  QString prefix;      // the server's namespace prefix, "" when none
  QChar delimiter;
  QList<FolderMergePlan::RoleFallback> fellBack;
};
// What the user is told when a role's folder left the server and another (or none) took it.
QString RoleFallbackNote(const FolderMergePlan::RoleFallback& fallback);
FolderListOutcome UpdateAccFolders(MCOIMAPSession& session, const QString& rootPrefix, bool gmail, FolderRows& rows,
                                   ImapFolderRegistry& registry);

// After the server renamed `folder` to `newName`: the folder and every folder below it take the
// new path in memory and in their rows. Answers the folders changed.
QList<FolderPtr> RenameFolderTree(const QList<FolderPtr>& known, const FolderPtr& folder, const QString& newName,
                                  QChar delimiter, FolderRows& rows);

// The folder and every folder below it, children before parents (deepest first).
QList<FolderPtr> DeletionOrder(const QList<FolderPtr>& known, const FolderPtr& folder, QChar delimiter);
// Deletes them on the server in that order; a folder whose child could not be deleted is not
// tried. Each deleted folder leaves the store and the registry. True when all went.
bool DeleteFolderTree(MCOIMAPSession& session, const FolderPtr& folder, QChar delimiter, FolderRows& rows,
                      ImapFolderRegistry& registry);

}  // namespace skylark
