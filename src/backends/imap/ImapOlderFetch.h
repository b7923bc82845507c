// The older-mail fetch of one folder: the next bunch below the oldest held message, newest
// first, until the folder's first message (or the account's fetch limit) is reached. The anchor
// costs two commands whatever number of held messages vanished; nothing in here waits on a clock.
#pragma once

#include "backends/imap/ImapMessageIntake.h"
#include "backends/imap/ImapSyncAccount.h"
#include "core/Result.h"

namespace skylark {

class MCOIMAPSession;

class ImapOlderFetch {
 public:
  ImapOlderFetch(ImapSyncAccount& account, ImapSyncNeighbours& neighbours)
      : account_(account), neighbours_(neighbours), intake_(account, neighbours) {}

  // One bunch of the folder; `ret` is the number of messages new to the account. The folder is
  // marked complete when the bunch reached message 1 or the server folder is empty.
  Result FetchFolderNgx(MCOIMAPSession& session, const FolderPtr& folder, qint64 bunch);
  ImapMessageIntake& intake() { return intake_; }

 private:
  ImapSyncAccount& account_;
  ImapSyncNeighbours& neighbours_;
  ImapMessageIntake intake_;
};

}  // namespace skylark
