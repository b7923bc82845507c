// The Exchange account object: an AccountModelExchange whose folders and mail come from its
// server over EWS. The program installs it once at start (`ExchangeAccount::Install(key, …)`,
// from the composition root, before the account registry loads). The folders' server ids live in
// their rows (uniqueIdx); the tree is shown by parent id. The items live in the item index
// (ExchangeIndex): a message's uid in its folder is its row there.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>

#include "accounts/AccountModel.h"
#include "backends/exchange/account/ExchangeIndex.h"
#include "backends/exchange/ews/EXFolderModel.h"
#include "accounts/OperationNeighbours.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

class DispatchTimer;
class EXItem;
class ExchangeOperations;
class SerialQueue;
class MessageStore;
namespace ews {
class EwsConnection;
}

// What one folder listing did, for the log line and the tests.
struct ExchangeListingReport {
  int listed = 0, added = 0, changed = 0, renewed = 0;
  Error error;
};

// What one synchronisation of a folder did.
struct ExchangeFolderReport {
  int pages = 0;       // answered SyncFolderItems pages applied
  int created = 0;     // new items indexed
  int deleted = 0;     // items the server deleted, gone from the folder
  int changed = 0;     // messages whose states changed
  int stored = 0;      // messages fetched and stored
  int failed = 0;      // downloads that failed this time
  int givenUp = 0;     // items given up after their last try
  int resets = 0;      // resets begun (a refused state, rows without a state, the user's full sync)
  bool resetEnded = false;  // a reset's listing was whole and what it did not see is gone
  int removedByReset = 0;
  Error error;
};

// What the account's syncs tell the rest of the program: the message list, the counts. Each
// call may be empty (the account then runs headless).
struct ExchangeNeighbours {
  std::function<void(const FolderPtr&, const QList<LightModelPtr>&)> added, removed;
  std::function<void(const QList<LightModelPtr>&)> changed;
  std::function<void()> countsChanged;
  // New mail of the Inbox after its first sync, before it is shown: the incoming rules act on it;
  // the records they took out of the folder.
  std::function<QList<LightModelPtr>(const FolderPtr&, const QList<LightModelPtr>&)> inboundRules;
  // The recorded operations' history, list and log (none: the defaults, headless).
  std::shared_ptr<OperationNeighbours> operations;
};

class ExchangeAccount : public AccountModelExchange {
 public:
  static void Install(const InstallKey& key, ExchangeNeighbours neighbours = {});
  static void Uninstall(const InstallKey& key);
  ExchangeAccount();
  explicit ExchangeAccount(ExchangeNeighbours neighbours);
  ~ExchangeAccount() override;

  // The stored folders, then the server's listing (the connection's thread: never the main one).
  void UpdateAccFolders() override;
  // One listing of the mailbox's mail folders, waited for: new folders stored and shown, known
  // ones renamed or moved as the server says, the distinguished ones given their roles. A folder
  // deleted and made again under the same parent and name keeps its row under its new id and is
  // read again from no state. A listing that fails changes nothing.
  ExchangeListingReport ListFolders();
  ExchangeListingReport lastListing() const;

  // One synchronisation of the folder, waited for (never on the main thread; the folder's own
  // queue keeps two of them apart): every page of changes since the stored state, each stored in
  // one transaction with its state; then the messages not stored yet, newest first, kFetchSpan a
  // request. `fullReset`: read the whole folder again from no state first (nothing stored is
  // fetched again; what the server no longer has goes once its listing is whole).
  ExchangeFolderReport SyncFolder(const FolderPtr& folder, bool fullReset = false);
  // Every mail folder, the Inbox first.
  QList<ExchangeFolderReport> SyncAllFolders();
  ExchangeFolderReport lastSync(const FolderPtr& folder) const;
  // The user's "Sync All Messages": a reset of the folder, in the background; `done` after it.
  void FullSyncFolder(const FolderPtr& folder, std::function<void(const ExchangeFolderReport&)> done);
  bool FullSyncFolder(const FolderPtr& folder, std::function<void()> done) override;
  bool fullSyncing(const FolderPtr& folder) const;

  // The Inbox timer (inboxRefreshTimex) and the one for the other folders (foldersRefreshTimex),
  // both firing at once; Get Mail on a folder.
  void StartUpdate() override;
  void StopUpdate();
  void OpenFromSleep() override;
  void RefreshMails(const FolderPtr& folder) override;
  // A synchronisation of the folder on the account's folders queue, not waited for (Sent Items
  // after a send filed its copy there).
  void SyncFolderSoon(const FolderPtr& folder);

  void DeleteExIdxFolders(const QList<FolderPtr>& folders) override;

  // Folder changes on the server, waited for (never on the main thread), then the listing that
  // brings them into the tree. A name is the last part of the path given; a parent without a
  // server id makes a folder at the top. The distinguished folders are never deleted; a deleted
  // folder takes its subfolders, and their messages leave the store when no other folder holds them.
  FolderPtr CreateFolder(const QString& name, const FolderPtr& parent) override;
  bool UpdateFolder(const FolderPtr& folder, const QString& name) override;
  bool DeleteFolder(const FolderPtr& folder) override;

  // The recorded operations, carried to the server one at a time (ExchangeOperations).
  void CopyMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void MoveMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void DeleteMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void MarkMessagesOp(const OpModelPtr& op) override;
  void CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) override;
  std::shared_ptr<ExchangeOperations> operations();
  ExchangeIndex index();

  // On demand (ExchangeContent; each blocks, never on the main thread): the message's bytes as
  // the server keeps them, and a message file stored in the folder as received mail, brought into
  // the list by a synchronisation of the folder soon after.
  std::optional<QByteArray> FetchRfcData(const LightModelPtr& message, Error* error = nullptr);
  bool ImportData(const QByteArray& data, const FolderPtr& folder) override;
  // Every attachment file of the message written in its folder from the server's bytes and the
  // lists stored. A download of the message's attachments already on its way: false at once,
  // nothing asked (`error` empty).
  bool FetchAttachments(const LightModelPtr& message, Error* error = nullptr);
  // The body of a message stored without one (the account does not download bodies): its
  // source from the server, its plain and HTML bodies, excerpt and part lists stored together,
  // its attachment files written. A fetch of the message already on its way: false at once,
  // nothing asked (`error` empty).
  bool FetchBody(const LightModelPtr& message, Error* error = nullptr);

  static constexpr int kPageSpan = 512;   // changes a SyncFolderItems page asks for
  static constexpr int kFetchSpan = 10;   // messages a GetItem asks for
  static constexpr int kFetchesInFlight = 3;  // GetItem requests of a download at once
  static constexpr int kFirstShown = 50;  // the newest fetched after a first sync's first page
  static constexpr int kMaxTries = 3;     // downloads of one item before it is given up
  static constexpr int kMaxBusyWaits = 20;
  // Called with each synchronisation page once it is stored and before its messages are touched
  // (tests kill the process there); empty: none.
  static void setAfterPageForTesting(std::function<void(const FolderPtr&, const ExchangeIndex::Page&)> hook);

  // The roles of the distinguished folders, by their EWS names, in the order they are asked.
  static const QList<QPair<QString, qint64>>& distinguishedRoles();
  // The role a listing gives a folder of that server id (0: none).
  static qint64 roleOf(const QString& id, const QHash<QString, qint64>& roles) { return roles.value(id, 0); }
  // An error that says the account cannot work at all (a refused password, no mailbox); any
  // other stays with its folder.
  static bool isAccountError(const Error& error);
  // The meeting data a downloaded invitation keeps ("calendarid", "startdate", "enddate",
  // "calendarchangekey", each only when the item has it); empty for any other item.
  static QVariantMap meetingData(const EXItem& item);

 protected:
  void StopStoreWork() override;
  // Besides the folders, the first time: what a stopped process left where downloads arrive goes.
  void CreateDirs() override;

 private:
  // A step of a sync that reads or writes the store, taken only while the store is open and the
  // account not stopping (test owns_lock()); the store's close waits for the one in hand. Never
  // held across a server request.
  std::shared_lock<std::shared_mutex> storeStep();
  ExchangeFolderReport syncHere(ews::EwsConnection& ews, const FolderPtr& folder, bool fullReset);
  // The not stored messages of the folder, newest first, at most `limit` (0: all).
  void download(ews::EwsConnection& ews, const FolderPtr& folder, int limit, ExchangeFolderReport& report);
  // True once no message of those uids is left in the folder's store.
  bool applyDeletions(const FolderPtr& folder, const QList<qint64>& uids);
  // The deletions an earlier sync stored with its page and did not carry out (it was stopped or
  // killed in between, or the store refused): the messages leave now; how many uids were due.
  int applyDueDeletions(const FolderPtr& folder);
  // `stored` turns false when the marks could not be written (they stay due then).
  int applyReads(const FolderPtr& folder, const QList<QPair<qint64, bool>>& reads, bool* stored = nullptr);
  int applyUpdates(ews::EwsConnection& ews, const FolderPtr& folder, const QList<QPair<qint64, QString>>& updated);
  // The flags a server's item sets here: all of them, or only the read state without Exchange flags.
  qint64 keptFlags() const;
  // The message's source from the server, parsed, with the store it goes to; none, with the
  // reason, when it was not fetched, is too large to keep or cannot be read.
  LightModelPtr parsedFromServer(const LightModelPtr& message, MessageStorePtr* store, Error* error);
  // One fetch of a message's source of that kind at a time (false at once, `error` empty, while
  // one is on its way): what `keep` stores of it, its failure logged as `what` not fetched.
  bool keepFromServer(const LightModelPtr& message, int kind, const QString& what, Error* error,
                      const std::function<Error(const LightModelPtr&, MessageStore&)>& keep);
  // The server's back-off waited out (false: the account is stopping, or it was not a back-off).
  bool waitOutBackOff(const Error& error);
  ExchangeListingReport apply(const QList<ews::EXFolderModel>& listed, const QHash<QString, qint64>& roles);
  void noteResult(const FolderPtr& folder, const ExchangeFolderReport& report);
  // Stored messages handed to the list, the Inbox's new mail through the incoming rules first.
  void show(const FolderPtr& folder, const QList<LightModelPtr>& inserted);
  void accountFault(const Error& error);
  // The index rows of the operations queued or under way (none before the first is run).
  QSet<qint64> rowsInHand();
  // Stopped, or the store closing or closed under the sync (the account removed, the machine
  // asleep): nothing more is asked.
  bool stopping() const { return stopping_.load() || storeClosing_.load() || !storeOpen(); }

  const ExchangeNeighbours neighbours_;
  std::mutex operationsMutex_;
  std::shared_ptr<ExchangeOperations> operations_;
  std::mutex listMutex_;  // one listing at a time
  mutable std::mutex reportMutex_;
  ExchangeListingReport last_;
  QHash<qint64, ExchangeFolderReport> lastSync_;
  QSet<qint64> fullSyncing_;
  QSet<qint64> firstSyncs_;  // folders whose sync under way started from no state: nothing new to act on
  QSet<qint64> countedRows_;  // folders whose counts a sync of this run has made
  std::atomic<bool> stopping_{false};
  std::atomic<bool> storeClosing_{false};  // from the store's close until it opens again
  std::shared_mutex storeWork_;
  std::atomic<bool> inboxSynced_{false};
  std::atomic<bool> incomingSwept_{false};
  const std::shared_ptr<SerialQueue> inboxQueue_, foldersQueue_, resetQueue_;
  std::shared_ptr<DispatchTimer> inboxTimer_, foldersTimer_;
};

}  // namespace skylark
