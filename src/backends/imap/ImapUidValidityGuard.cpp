// The UIDVALIDITY check before UID commands.
#include "backends/imap/ImapUidValidityGuard.h"

#include "platform/mail/MCOIMAPSession.h"

namespace skylark {

// Compares the session's UIDVALIDITY for the folder with the stored one, and lets callers tell the
// guard's own error from a session failure through IsUidValidityChanged.
Error CheckUidValidity(MCOIMAPSession& session, const FolderPtr& folder) {
  if (!folder) return Error(kSkylarkErrorDomain, kErrorUidValidityChanged, QStringLiteral("No folder"));
  uint32_t validity = 0;
  if (Error e = session.uidValidity(folder->name(), &validity)) return e;
  const qint64 stored = folder->uidValidity();
  if (stored <= 0 || validity == 0 || qint64(validity) == stored) return {};
  return Error(kSkylarkErrorDomain, kErrorUidValidityChanged,
               QStringLiteral("The UIDs of %1 are no longer valid on the server").arg(folder->name()));
}

// Also true for the null-folder error, which carries the same code.
bool IsUidValidityChanged(const Error& error) {
  return error.domain == kSkylarkErrorDomain && error.code == kErrorUidValidityChanged;
}

}  // namespace skylark
