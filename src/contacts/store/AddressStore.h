// The program's one store of e-mail addresses and contact groups: the "Addresses" database in the
// Addresses folder, its published snapshot, the ranks that grow with every message sent, the
// sender ids that message records carry, and the imports from contact sources.
//
// Every write runs on the store's own writer queue, one batch in one transaction; memory follows
// what the transaction committed, and readers take the published snapshot without waiting. The
// main thread only queues writes (their counts come back through a completion); the synchronous
// forms are for the import queue, the send path and the intake, which run elsewhere.
#pragma once

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "accounts/AccountServices.h"
#include "contacts/store/AddressCompletionSource.h"
#include "contacts/store/AddressText.h"
#include "contacts/store/ContactsSource.h"
#include "contacts/store/ImagePermissions.h"
#include "model/ContactsBook.h"
#include "model/ModelServices.h"
#include "platform/foundation/Error.h"
#include "store/StoreNeighbours.h"

namespace skylark {

class AccountStore;
class DbQuill;
class DispatchQueue;
class SerialQueue;

class AddressStore final : public ModelContacts,
                           public AddressSink,
                           public ModelContactsBook,
                           public AddressCompletionSource,
                           public AddressWriter,
                           public StoreSenders,
                           public std::enable_shared_from_this<AddressStore> {
 public:
  struct Options {
    QString folder;  // the Addresses folder; made when missing
    // The contact sources read by an import, in the order their addresses win.
    std::function<QList<std::shared_ptr<ContactsSource>>()> sources;
    // Where "Add to Contacts" writes; none: the addresses are only remembered.
    std::function<std::shared_ptr<ContactsWriter>()> contactsWriter;
    // Where change notices and completions run; the main queue when null.
    std::shared_ptr<DispatchQueue> notices;
    // The shortest time between two change notices.
    int noticeIntervalMs = 1000;
    // Where earlier builds kept the image permission file (the data folder's root): a file
    // found there is moved once into the Addresses folder. None: nothing is moved.
    QString earlierPermissionsFolder;
  };
  // Opens (creating) the database and starts loading it on the writer queue: until the load has
  // been published the snapshot is empty, and a change notice follows it.
  static std::shared_ptr<AddressStore> open(Options options);
  ~AddressStore() override;
  AddressStore(const AddressStore&) = delete;
  AddressStore& operator=(const AddressStore&) = delete;

  // Why the file could not be opened or its tables made; none when it is sound.
  Error openError() const;
  QString path() const;

  // ---- Reading: any thread, from the snapshot only ----
  AddressSnapshotPtr snapshot() const override;
  void observeChanges(std::function<void(quint64 generation)> observer) override;
  AddressWriter& writer() override { return *this; }
  QList<AddressPtr> addresses() const override;
  QList<std::shared_ptr<GroupModel>> groups() const override;
  qint64 maxRank() const;
  GroupPtr GroupForIdxDb(const QString& idx) const;
  AddressCompletion CompletionForString(const QString& text) const;
  AddressPtr AddressForString(const QString& text) const;

  // ---- Writing, queued (AddressWriter) ----
  void ImportAddresses(QList<AddressPtr> addresses, QString account, qint64 provider, qint64 rank, Done done = {}) override;
  void RemoveAddresses(QList<AddressPtr> addresses, Done done = {}) override;
  void ImportGroups(QList<GroupPtr> groups, Done done = {}) override;
  void RemoveGroups(QList<GroupPtr> groups, Done done = {}) override;
  // The recipients of a sent message, with its account's address: each known one ranks one higher.
  void recordSent(const LightModelPtr& local);

  // ---- Writing, waiting for the count: never on the main thread ----
  qint64 importAddressesNow(const QList<AddressPtr>& addresses, const QString& account, qint64 provider, qint64 rank);
  qint64 removeAddressesNow(const QList<AddressPtr>& addresses);
  qint64 importGroupsNow(const QList<GroupPtr>& groups);
  qint64 removeGroupsNow(const QList<GroupPtr>& groups);
  // Waits until every write queued before it is committed and its snapshot published.
  void flush();

  // ---- Imports of the contact sources, on the writer queue; the handler gets the counts ----
  struct ImportCounts {
    qint64 groups = 0;
    qint64 addresses = 0;
  };
  using ImportDone = std::function<void(ImportCounts)>;
  void ImportAddressesGroups(ImportDone done = {});
  // The full re-import: each source's rows are refreshed and the ones it no longer lists go;
  // the program's own addresses, every rank and every sender id stay.
  void SynchAddressesGroups(ImportDone done = {});

  // ---- Sender ids ----
  // The id of the mail (any letter case); known ones from memory, a new one stored first.
  qint64 senderIdForMail(const QString& mail);
  QList<qint64> idsForChunk(const QStringList& mails) override;
  // The id already given to the mail; 0 when none. Never touches the file.
  qint64 knownSenderId(const QString& mail) const;
  // The account's stored messages that carry no sender id get theirs, on a background worker.
  // While `paused` answers true (the account's sync is running) the walk stops at its next
  // chunk and is taken up a second later, so the sync's own writes never wait behind it.
  // `done` (on the worker) gets the rows given an id.
  void backfillLater(std::shared_ptr<AccountStore> store, std::function<bool()> paused = {}, std::function<void(qint64 updated)> done = {});

  // ---- Remote-image permissions, any thread (the permission file is read on the writer queue
  // before the addresses, written off the caller's thread) ----
  void ResetLoadImageTemp() { permissions_->ResetLoadImageTemp(); }
  int StatusOfLoadImageTempForMail(const QString& mail) const { return permissions_->StatusOfLoadImageTempForMail(mail); }
  void ChangeLoadImagesStatusTempForMail(const QString& mail, int status) { permissions_->ChangeLoadImagesStatusTempForMail(mail, status); }
  bool CanLoadImageForMail(const QString& mail) const { return permissions_->CanLoadImageForMail(mail); }
  void ChangeLoadImagesForMail(const QString& mail, bool permit) { permissions_->ChangeLoadImagesForMail(mail, permit); }
  const std::shared_ptr<ImagePermissions>& imagePermissions() const { return permissions_; }

  // ---- ModelContacts and AddressSink ----
  AddressPtr AddressForMailDb(const QString& mail) override;
  // People typed or picked in the composer: the program's own addresses, rank unchanged.
  void AddContacts(const QList<AddressPtr>& addresses, const QString& accountMail) override;
  // Each person written by the contacts writer (off the caller's thread), then remembered.
  void AddToContactsBook(const QList<AddressPtr>& addresses, const QString& accountMail) override;
  // The photo a contacts source's card gives the address, else the default picture.
  QImage GetIconForMail(const QString& mail) override;
  // Counts the imports that brought or took contacts' photos: who draws them asks again when it moved.
  quint64 photosGeneration() const { return photosGeneration_.load(); }
  static QImage defaultPicture();
  std::optional<QImage> GetIconForMessageCached(const LightModelPtr& lm, qint64 theme) override;
  void ImportAddress(const QString& mail, const QString& name, const QString& accountMail) override;

  // A failing statement for the tests of a batch that cannot commit: the next batch's first
  // insert fails as a full disk would.
  void failNextBatchForTests() { failNext_.store(true); }
  // Called inside an import's transaction after each row it inserted (the tests of a kill).
  void setInsertProbeForTests(std::function<void(qint64 inserted)> probe) { insertProbe_ = std::move(probe); }

 private:
  explicit AddressStore(Options options);
  void load();
  // What the file holds for the mail, as the writer sees it (the last snapshot and the batches
  // after it).
  std::optional<AddressSnapshot::Row> heldRow(const QString& mail) const;
  bool holds(const QString& mail, qint64* rank) const;
  // The batches, on the writer queue; each answers its count (0 when it rolled back).
  qint64 runImport(const QList<AddressPtr>& addresses, const QString& account, qint64 provider, qint64 rank);
  qint64 runRemove(const QList<AddressPtr>& addresses);
  qint64 runImportGroups(const QList<GroupPtr>& groups);
  qint64 runRemoveGroups(const QList<GroupPtr>& groups);
  ImportCounts runSources(bool sweep);
  QList<qint64> runSenderIds(const QStringList& lowered);
  // After a batch: when it changed the rows, queues one rebuild of the snapshot after the
  // batches queued so far, and `done` runs once it is published; else `done` runs at once.
  void settle(std::function<void()> done);
  void publish();
  void notify(quint64 generation);
  void post(std::function<void()> block) const;
  template <class Fn>
  auto onWriter(Fn&& fn);
  // A batch queued on the writer, its count to `done` once published; and one waited for.
  template <class Run>
  void queueBatch(Run run, Done done);
  template <class Run>
  qint64 runNow(Run run);
  void queueImport(bool sweep, ImportDone done);
  struct Backfill;
  void backfillStep(std::shared_ptr<Backfill> walk, int delayMs);

  Options options_;
  std::shared_ptr<DbQuill> db_;
  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<ImagePermissions> permissions_;
  // The writer queue's own state: what the file holds, as committed.
  // The rows committed since the last snapshot (no row: removed); the rest is the snapshot.
  QHash<QString, std::optional<AddressSnapshot::Row>> pending_;
  QHash<QString, GroupPtr> heldGroups_;
  quint64 generation_ = 0;
  bool rebuildQueued_ = false;
  bool dirty_ = false;  // rows committed since the last snapshot
  // Every change of pending_ or heldGroups_ counts one.
  quint64 writes_ = 0;
  // The next snapshot of a large import, made on a thread of its own while its rows are
  // written: publish takes it when nothing else was written and nothing published meanwhile.
  struct Ahead {
    const AddressSnapshot* base = nullptr;
    quint64 writes = 0;
    std::future<std::shared_ptr<const AddressSnapshot>> next;
  };
  std::optional<Ahead> ahead_;
  QList<std::function<void()>> afterPublish_;
  std::atomic<bool> failNext_{false};
  std::function<void(qint64)> insertProbe_;

  std::atomic<std::shared_ptr<const AddressSnapshot>> snapshot_;
  // mail (lower case) -> sender id; written on the writer queue after each commit.
  mutable std::shared_mutex sendersMutex_;
  QHash<QString, qint64> senders_;
  std::atomic<bool> sendersLoaded_{false};

  // A photo of the address books read, null when none has one.
  QImage photoOf(const QString& mail) const;
  // The contacts sources' photos (checked by the picture decoder as they were read): source
  // account -> lower-case mail -> photo; written on the writer queue, read by photoOf.
  mutable std::shared_mutex photosMutex_;
  QHash<QString, QHash<QString, QImage>> photos_;
  std::atomic<quint64> photosGeneration_{0};

  std::mutex observersMutex_;
  QList<std::function<void(quint64)>> observers_;
  std::atomic<bool> noticeQueued_{false};
  // How long a back-fill waits before it looks again at a running sync.
  int backfillPauseMs_ = 1000;
  std::atomic<qint64> lastNoticeMs_{0};
};

}  // namespace skylark
