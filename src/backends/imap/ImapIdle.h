// One IDLE run on the inbox, on the connection the caller keeps for IDLE: from the highest UID
// the inbox holds (mail that came since the last check wakes it at once), until the server tells
// of a change, the wait's limit passes or the run is interrupted (sleep, quit). A server without
// IDLE turns IDLE off for the account object's life; an IDLE error counts towards the account's
// error state, and a refused log-in stops IDLE until the settings change.
#pragma once

#include <atomic>

#include "backends/imap/ImapSyncAccount.h"
#include "platform/foundation/Error.h"

namespace skylark {

class MCOIMAPSession;

class ImapIdle {
 public:
  explicit ImapIdle(ImapSyncAccount& account) : account_(account) {}

  enum class Outcome {
    Changed,     // the server reported a change, or the wait ended: check the inbox now
    Interrupted, // interrupt() ended it: nothing to check
    CannotIdle,  // the server has no IDLE: IDLE is off from now on
    Failed,      // the error is in *error; the caller may retry after its pause
    Off,         // IDLE is off, stopped, or the account may not talk to its server
  };
  Outcome RunOnce(MCOIMAPSession& session, const FolderPtr& inbox, Error* error = nullptr);
  // From any thread: the running IDLE returns, and a run about to start returns at once.
  void interrupt(MCOIMAPSession& session);

  bool canIdle() const { return canIdle_.load(); }
  bool stoppedByAuthentication() const { return authStopped_.load(); }
  // New credentials or server settings: a log-in refusal no longer holds.
  void settingsChanged() { authStopped_ = false; }

 private:
  ImapSyncAccount& account_;
  std::atomic<bool> canIdle_{true}, authStopped_{false}, interrupted_{false};
};

}  // namespace skylark
