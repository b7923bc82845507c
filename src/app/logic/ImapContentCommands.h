// The message and attachment commands' reach into IMAP accounts: each account's own back end
// with a body fetch and an attachment download over it, run as operations of the account's
// connection pool, and what they store announced through the controller.
#pragma once

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "backends/imap/ImapSyncAccount.h"
#include "platform/foundation/Error.h"

namespace skylark {

class ImapAccountBackend;
struct AttachmentCommandPorts;
struct MessageCommandPorts;

class ImapContentCommands {
 public:
  // What the controller hears of stored bodies and attachment lists; any thread, each optional.
  struct Announce {
    std::function<void()> tableLayoutChanged;
    std::function<void(const QList<LightModelPtr>&)> reloadMessages, reloadBody, reloadAttachments;
  };
  // The back end an account syncs through; null while it has none (connections not started).
  using BackendFor = std::function<std::shared_ptr<ImapAccountBackend>(const AccountModelPtr&)>;
  // The program's: the back end of the installed IMAP account object.
  static std::shared_ptr<ImapAccountBackend> accountObjectBackend(const AccountModelPtr& account);

  explicit ImapContentCommands(Announce announce, BackendFor backendFor = accountObjectBackend);
  ~ImapContentCommands();

  // "FETCH_BODY" on the message's pool, the caller not waiting: the body fetched again and
  // stored; a failure is logged as "DownloadBodyMessage" and left for the pool to retry, a
  // success announces a new row layout. `done` gets the final error. False when nothing was
  // queued (no IMAP account, no back end or pool).
  // Priorities on the pool: a body the user asked for (an opened or re-downloaded message) goes
  // ahead of every sync step; a prefetch goes below the older-mail passes.
  static constexpr int kAskedPriority = 8, kPrefetchPriority = -12;
  bool DownloadBody(const LightModelPtr& message, std::function<void(const Error&)> done = {}, int priority = kAskedPriority);
  // "FETCH_ATTACH": every attachment of the message written; refused while one is queued or
  // running for it. With `synch` the caller waits.
  bool DownloadAttachments(const LightModelPtr& message, bool synch, std::function<void(const Error&)> done = {});
  // Stops the message's attachment download: one still queued never runs, one pausing before a
  // re-run ends at once, one under way ends before it writes what it fetched; its `done` hears a
  // connection error. False when none was on its way.
  bool CancelAttachments(const LightModelPtr& message);
  // Whether an attachment download of the message is queued or running.
  bool AttachmentsOnTheirWay(const LightModelPtr& message);
  // A folder check of the folder on its account's back end (the refresh command), waiting.
  void RefreshFolder(const AccountModelPtr& account, const FolderPtr& folder);

  // The sync's view of the message's account and the neighbours its refetch tells.
  std::shared_ptr<ImapSyncAccount> imapSync(const AccountPtr& account);
  std::shared_ptr<ImapSyncNeighbours> neighbours() const { return neighbours_; }

  // Fills the commands' back-end ports with this object's calls.
  void connect(MessageCommandPorts& ports);
  void connect(AttachmentCommandPorts& ports);

 private:
  struct Account;
  std::shared_ptr<Account> forAccount(const AccountPtr& account);

  const Announce announce_;
  const BackendFor backendFor_;
  std::shared_ptr<ImapSyncNeighbours> neighbours_;
  std::mutex mutex_;
  QHash<const ModelAccount*, std::shared_ptr<Account>> accounts_;
};

}  // namespace skylark
