// Body and attachment downloads of IMAP accounts for the controller's commands. Each account
// gets one body fetch and one attachment download, so the one-at-a-time marks of a message hold
// across every command that reaches it.
#include "app/logic/ImapContentCommands.h"

#include <atomic>

#include "platform/foundation/ErrorReport.h"
#include "accounts/SLQueue.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/MessageCommands.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapAccountObject.h"
#include "backends/imap/ImapAttachments.h"
#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapPoolOperation.h"
#include "core/LogController.h"
#include "model/LightModel.h"

namespace skylark {

namespace {

// What the fetches tell: stored bodies and attachment lists reach the controller's
// announcements; the account's own setting says whether every attachment comes with a body.
class AnnouncingHooks : public ImapContentHooks {
 public:
  AnnouncingHooks(std::weak_ptr<AccountModel> account, const ImapContentCommands::Announce& announce)
      : account_(std::move(account)), announce_(announce) {}
  bool downloadAttachments() const override {
    const auto a = account_.lock();
    return a && a->downloadAttachments();
  }
  void ReloadMessagesBody(const QList<LightModelPtr>& messages) override {
    if (announce_.reloadBody) announce_.reloadBody(messages);
  }
  void ReloadMessagesAttachment(const QList<LightModelPtr>& messages) override {
    if (announce_.reloadAttachments) announce_.reloadAttachments(messages);
  }

 private:
  std::weak_ptr<AccountModel> account_;
  const ImapContentCommands::Announce announce_;  // a copy: queued work may outlive the commands
};

// A message fetched again is drawn again; nothing else reacts to the refetch here.
class AnnouncingNeighbours : public ImapSyncNeighbours {
 public:
  explicit AnnouncingNeighbours(std::function<void(const QList<LightModelPtr>&)> reload) : reload_(std::move(reload)) {}
  void ReloadMessages(const QList<LightModelPtr>& records) override {
    if (reload_) reload_(records);
  }

 private:
  std::function<void(const QList<LightModelPtr>&)> reload_;
};

}  // namespace

// One account's fetches over its back end, which they keep alive (they hold references to it).
struct ImapContentCommands::Account {
  Account(const AccountModelPtr& model, std::shared_ptr<ImapAccountBackend> b, const Announce& announce)
      : account(model), backend(std::move(b)), hooks(model, announce), attachments(*backend, hooks),
        body(*backend, hooks, attachments) {}

  // Runs the work on the account's pool; `completion` once, with the final error. `made` hears
  // the operation before it is queued.
  bool run(qint64 type, int priority, bool blocking, ImapSessionWork work, std::function<void(const Error&)> completion,
           const std::function<void(const SLOperationPtr&, const std::shared_ptr<SLQueue>&)>& made = {}) {
    const auto a = account.lock();
    const auto pool = a ? a->connQueue() : nullptr;
    if (!pool) return false;
    auto op = MakeImapOperation(type, priority, std::move(work));
    if (completion) op->setCompletion(std::move(completion));
    if (made) made(op, pool);
    // The completion hears the final error, whichever way the operation ends.
    if (blocking) (void)pool->slBlockingOperationWith(op);
    else pool->slOperationWith(op);
    return true;
  }

  std::weak_ptr<AccountModel> account;
  std::shared_ptr<ImapAccountBackend> backend;
  AnnouncingHooks hooks;
  ImapAttachments attachments;
  ImapBodyFetch body;

  // The attachment downloads on their way, by message row: what cancels each.
  struct Download {
    std::weak_ptr<SLOperation> op;
    std::weak_ptr<SLQueue> pool;
    std::shared_ptr<std::atomic<bool>> stop;
  };
  std::mutex downloadsMutex;
  QHash<qint64, Download> downloads;
};

std::shared_ptr<ImapAccountBackend> ImapContentCommands::accountObjectBackend(const AccountModelPtr& account) {
  const auto object = std::dynamic_pointer_cast<ImapAccountObject>(account);
  return object ? object->backend() : nullptr;
}

ImapContentCommands::ImapContentCommands(Announce announce, BackendFor backendFor)
    : announce_(std::move(announce)),
      backendFor_(std::move(backendFor)),
      neighbours_(std::make_shared<AnnouncingNeighbours>(announce_.reloadMessages)) {}

ImapContentCommands::~ImapContentCommands() = default;

std::shared_ptr<ImapContentCommands::Account> ImapContentCommands::forAccount(const AccountPtr& account) {
  const AccountModelPtr model = std::dynamic_pointer_cast<AccountModel>(account);
  if (!model || !model->isImap() || !backendFor_) return nullptr;
  const std::shared_ptr<ImapAccountBackend> backend = backendFor_(model);
  if (!backend) return nullptr;
  std::lock_guard lock(mutex_);
  // Accounts that went away leave their entries; a new back end (or a new account at the same
  // address) gets a new one.
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    if (it.value()->account.expired()) it = accounts_.erase(it);
    else ++it;
  }
  std::shared_ptr<Account>& entry = accounts_[model.get()];
  if (!entry || entry->backend != backend || entry->account.lock() != model)
    entry = std::make_shared<Account>(model, backend, announce_);
  return entry;
}

bool ImapContentCommands::DownloadBody(const LightModelPtr& message, std::function<void(const Error&)> done, int priority) {
  const AccountPtr account = message ? message->acc() : nullptr;
  const auto entry = forAccount(account);
  if (!entry) return false;
  const auto layout = announce_.tableLayoutChanged;
  return entry->run(
      kOpFetchBody, priority, false,
      [entry, message, account](MCOIMAPSession& s) -> std::optional<Error> {
        const Result r = entry->body.FetchBody(s, message);
        if (!r.hasError()) return std::nullopt;
        LogController::sharedcontroller().LogError(QStringLiteral("DownloadBodyMessage"), r.err, OpGetBody, account);
        return r.err;
      },
      [entry, message, layout, done](const Error& e) {
        // A fetch of the same body already under way (the prefetch's, the reading pane's) made this
        // one return at once, the body not here yet: the caller hears the end of that one, so a
        // quote is never made from a body still on its way.
        entry->body.afterDownload(message->rowid(), [layout, done, e] {
          if (e.ok() && layout) layout();
          if (done) done(e);
        });
      });
}

bool ImapContentCommands::DownloadAttachments(const LightModelPtr& message, bool synch,
                                              std::function<void(const Error&)> done) {
  const auto entry = forAccount(message ? message->acc() : nullptr);
  if (!entry || !entry->backend->GoOn()) return false;
  const qint64 rowid = message->rowid();
  if (!entry->attachments.beginDownload(rowid)) return false;
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto forget = [entry, rowid] {
    std::lock_guard lock(entry->downloadsMutex);
    entry->downloads.remove(rowid);
  };
  // The mark lives until the operation's end, whichever way it ends.
  const bool queued = entry->run(
      kOpFetchAttach, 0, synch,
      [entry, message, stop](MCOIMAPSession& s) -> std::optional<Error> {
        const Error e = entry->attachments.FetchAttachments(s, message, stop.get());
        if (e.ok()) return std::nullopt;
        return e;
      },
      [entry, rowid, done, forget](const Error& e) {
        forget();
        entry->attachments.endDownload(rowid);
        if (done) done(e);
      },
      [entry, rowid, stop](const SLOperationPtr& op, const std::shared_ptr<SLQueue>& pool) {
        std::lock_guard lock(entry->downloadsMutex);
        entry->downloads.insert(rowid, Account::Download{op, pool, stop});
      });
  if (!queued) {
    forget();
    entry->attachments.endDownload(rowid);
  }
  return queued;
}

bool ImapContentCommands::AttachmentsOnTheirWay(const LightModelPtr& message) {
  const auto entry = forAccount(message ? message->acc() : nullptr);
  if (!entry) return false;
  std::lock_guard lock(entry->downloadsMutex);
  return entry->downloads.contains(message->rowid());
}

bool ImapContentCommands::CancelAttachments(const LightModelPtr& message) {
  const auto entry = forAccount(message ? message->acc() : nullptr);
  if (!entry) return false;
  Account::Download download;
  {
    std::lock_guard lock(entry->downloadsMutex);
    const auto it = entry->downloads.constFind(message->rowid());
    if (it == entry->downloads.cend()) return false;
    download = *it;
  }
  download.stop->store(true);
  const SLOperationPtr op = download.op.lock();
  if (const auto pool = download.pool.lock(); op && pool) pool->Cancel(op);
  else if (op) op->cancel();
  return true;
}

void ImapContentCommands::RefreshFolder(const AccountModelPtr& account, const FolderPtr& folder) {
  if (!account || !folder || !account->isImap() || !backendFor_) return;
  if (const auto backend = backendFor_(account)) reportError(backend->RefreshMails(folder), QStringLiteral("refreshing %1").arg(folder->name()));
}

std::shared_ptr<ImapSyncAccount> ImapContentCommands::imapSync(const AccountPtr& account) {
  const auto entry = forAccount(account);
  return entry ? entry->backend : nullptr;
}

void ImapContentCommands::connect(MessageCommandPorts& ports) {
  ports.accountModel = [](const AccountPtr& a) { return std::dynamic_pointer_cast<AccountModel>(a); };
  ports.imapSync = [this](const AccountPtr& a) { return imapSync(a); };
  ports.neighbours = neighbours_;
  ports.fetchBody = [this](const LightModelPtr& m) { DownloadBody(m); };
}

void ImapContentCommands::connect(AttachmentCommandPorts& ports) {
  // The attachment named does not narrow the download: every attachment of the message comes.
  ports.fetchAttachment = [this](const LightModelPtr& m, const AttachmentPtr&) { DownloadAttachments(m, false); };
  ports.fetchAttachments = [this](const LightModelPtr& m) { DownloadAttachments(m, false); };
}

}  // namespace skylark
