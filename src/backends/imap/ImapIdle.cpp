// An IDLE run and what its end means for the account.
#include "backends/imap/ImapIdle.h"

#include "backends/imap/ImapSyncMath.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"

namespace skylark {

ImapIdle::Outcome ImapIdle::RunOnce(MCOIMAPSession& session, const FolderPtr& inbox, Error* error) {
  if (!inbox || !canIdle_ || authStopped_ || !account_.GoOn()) return Outcome::Off;
  interrupted_ = false;
  if (!session.setupIdle()) {
    canIdle_ = false;
    Const::Test(QStringLiteral("CANNOT IDLE"));
    return Outcome::CannotIdle;
  }
  const std::optional<qint64> high = inbox->MaxUid();
  // An empty inbox, or one whose highest UID is 0 or less, waits from 0; the clamp comes before
  // the cast because the 64-bit value must fit uint32_t.
  const uint32_t from = uint32_t(ClampImapIndex(high && *high > 0 ? *high : 0));
  const Error e = session.idle(inbox->name(), from);
  session.unsetupIdle();
  if (e) {
    // The refusal still goes on to be logged, counted and returned as Failed; from the next call
    // RunOnce answers Off until settingsChanged().
    if (e.domain == kMailErrorDomain && (e.code == MailErrorAuthentication || e.code == MailErrorAuthenticationRequired)) {
      authStopped_ = true;
    }
    // With the capability present, the same code is an ordinary Failed that may be retried.
    if (e.domain == kMailErrorDomain && e.code == MailErrorIdle && !session.hasCapability("IDLE")) {
      canIdle_ = false;
      return Outcome::CannotIdle;
    }
    SystemLog(kLogWordError, QStringLiteral("ERROR IDLE %1").arg(e.description));
    account_.addInError(e);
    if (error) *error = e;
    return Outcome::Failed;
  }
  return interrupted_.exchange(false) ? Outcome::Interrupted : Outcome::Changed;
}

void ImapIdle::interrupt(MCOIMAPSession& session) {
  // Set before the wake-up, so the returning run reads Interrupted and not Changed.
  interrupted_ = true;
  session.interruptIdle();
}

}  // namespace skylark
