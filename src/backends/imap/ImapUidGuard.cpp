// UIDVALIDITY before UID commands.
#include "backends/imap/ImapUidGuard.h"

#include "model/FolderModel.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark {

// Asks the session for the folder's current status and compares its UIDVALIDITY with the stored
// one; a session error is returned unchanged, while the guard's own errors carry the caller's
// `code`.
Error CheckUidValidity(MCOIMAPSession& session, const FolderPtr& folder, int code) {
  if (!folder) return Error(kSkylarkErrorDomain, code, QStringLiteral("No folder"));
  MCOIMAPFolderInfo info;
  if (Error e = session.folderInfo(folder->name(), &info)) return e;
  const qint64 stored = folder->uidValidity();
  // A 0 on either side means the value is unknown and passes, so a folder not yet checked is not
  // blocked.
  if (stored > 0 && info.uidValidity > 0 && stored != qint64(info.uidValidity)) {
    return Error(kSkylarkErrorDomain, code,
                 QStringLiteral("The folder %1 was renumbered on the server (UIDVALIDITY %2, now %3); its "
                                "messages are matched again at its next check")
                     .arg(folder->name())
                     .arg(stored)
                     .arg(info.uidValidity));
  }
  return {};
}

}  // namespace skylark
