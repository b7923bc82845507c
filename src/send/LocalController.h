// The draft and outbox store: table Local of Local.db plus one folder per message beside it
// (<folder>/<signId>, holding outgoing.eml, the spool, once the message is queued). Every state
// write is a compare-and-set on the row (one row changed, or nothing and the caller gives up);
// a full update never writes the state. The rows are kept in memory too, with maps by row id and
// Message-ID, changed inside the same database block as the row so they follow its order.
// Any thread; each statement runs on the database's own queue.
#pragma once

#include <QHash>
#include <QList>
#include <QFile>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "backends/imap/ImapSentDrafts.h"
#include "model/ModelServices.h"
#include "send/DraftSnapshot.h"
#include "send/DurableFile.h"
#include "send/OutgoingMessage.h"
#include "store/StoreNeighbours.h"

namespace skylark {

class DbQuill;

namespace OutboxState {
inline constexpr qint64 kNew = 0, kEditing = 1, kDelayed = 10, kQueued = 11, kSending = 12, kProgress = 13,
                        kFailed = 14, kCancelled = 15, kOffline = 16, kSent = 17, kRemoved = 18, kUnknown = 19;
}  // namespace OutboxState

// Why a message waits (the column sendFailure).
enum SendFailure : qint64 {
  kFailureNone = 0,
  kFailureTemporary = 1,  // tried again at sendAfter
  kFailurePermanent = 2,  // the server refused: waits for the user
  kFailureLocal = 3,      // cannot be sent from here (no spool, no identity)
  kFailureUnknown = 4,    // the server may have it
};

// One row as values.
struct OutboxRow {
  qint64 rowid = 0, accRowId = 0, state = 0, attempts = 0, failure = 0, spoolSize = 0;
  double sendAfter = 0, firstFailureAt = 0, sentAt = 0;
  QString signId, messageId, identity, error;
  QString draftMessageId, pendingDraftMessageId, sentCopyMessageId;
  qint64 uidDraft = 0, uidPostSend = 0, appendedDraft = 0, appendedPostSend = 0;
  bool hasEverEdited = false;
};

class LocalController final : public OutboxStore, public std::enable_shared_from_this<LocalController> {
 public:
  struct Ports {
    // The account of a row (null when it is gone: the row stays, without an account).
    std::function<AccountPtr(qint64 accRowId)> account;
    // A row's state or text changed, or it went (any thread; the list's refresh).
    std::function<void(const LightModelPtr&)> changed;
  };
  static inline const QString kSpoolName = QStringLiteral("outgoing.eml");
  // A message whose recipients are not its header's (a redirect) keeps its envelope beside the
  // spool, so that a retry after a restart goes to the same people.
  static inline const QString kEnvelopeName = QStringLiteral(".smtp-envelope");
  // A message's files, inline and attached, lie in this folder of its folder.
  static inline const QString kAttachmentsFolderName = QStringLiteral("Attachments");

  // `folder` holds the messages' folders; `db` is Local.db with its schema.
  static std::shared_ptr<LocalController> create(std::shared_ptr<DbQuill> db, QString folder, Ports ports);
  ~LocalController() override;

  // ---- Start-up ----
  // What the start found and did: 12 and 13 back to 11 (the terminator never left), rows never
  // edited in 0 or 1 deleted with their folders, 18 deleted, folders without a row removed (not
  // dot-folders). Messages in 10 to 19 are always kept, with or without an account. Reads the
  // light columns only; LoadContents reads the rest.
  struct StartUp {
    int rows = 0, requeued = 0, husks = 0, removed = 0, strayFolders = 0, unknown = 0;
    // Why the table could not be read; the outbox then holds none of its rows and nothing of
    // the file or the spools is changed.
    Error error;
  };
  StartUp Load();
  // The rows' content (subject, addresses, bodies, what a reply answers) into their records,
  // after Load, so that the lists show them; only the rows in `states` when given. Answers how
  // many were read.
  int LoadContents(const QList<qint64>& states = {});

  // ---- The outbox ----
  // Builds the message once into its spool (synced, and its new folder's entry too), then inserts
  // its row in `state` with its Message-ID, identity, spool size and due time in one transaction.
  // Nothing stays of a failed enqueue but a spool file that no row names (removed at the next
  // start).
  struct Enqueued {
    qint64 rowid = 0;
    LightModelPtr model;
    Error error;
  };
  Enqueued Enqueue(OutgoingMessage message, qint64 state, double sendAfter);
  // The row goes from one of `expected` to `next`, with `columns` written in the same statement;
  // false when the row is in another state or gone. `was` gets the state it had. Each write's
  // `error` is the database's refusal (logged too); it stays none when the row only said no.
  bool CompareAndSet(qint64 rowid, const QList<qint64>& expected, qint64 next, const QVariantMap& columns = {},
                     qint64* was = nullptr, Error* error = nullptr);
  // Other columns of the row, never the state; false when no row was written.
  bool UpdateColumns(qint64 rowid, const QVariantMap& columns, Error* error = nullptr);
  // The row, when in one of `expected` (empty: any), then its folder. False when it was not.
  bool DeleteLocal(qint64 rowid, const QList<qint64>& expected = {}, Error* error = nullptr);
  // What the row shows when its record could not be written: the text in memory only (the
  // file refused it), so the user reads what happened until the next start asks again.
  void showUnrecorded(qint64 rowid, const QString& text);

  std::optional<OutboxRow> row(qint64 rowid) const;
  QList<OutboxRow> rowsIn(const QList<qint64>& states) const;
  LightModelPtr model(qint64 rowid) const;
  QString folderFor(const QString& signId) const;
  // The folder the messages' folders lie in.
  const QString& folder() const { return folder_; }
  QString spoolPath(const QString& signId) const { return folderFor(signId) + QLatin1Char('/') + kSpoolName; }
  std::optional<QByteArray> readSpool(qint64 rowid, Error* error = nullptr) const;
  // The spool mapped into memory rather than read: the pages come from the file as the link
  // sends them. `bytes()` lives as long as the mapping.
  class MappedSpool {
   public:
    explicit MappedSpool(const QString& path) : file_(path) {}
    QByteArray bytes() const { return QByteArray::fromRawData(reinterpret_cast<const char*>(data_), size_); }
    qint64 size() const { return size_; }

   private:
    friend class LocalController;
    QFile file_;
    const uchar* data_ = nullptr;
    qint64 size_ = 0;
  };
  std::shared_ptr<MappedSpool> mapSpool(qint64 rowid, Error* error = nullptr) const;
  // The row's explicit envelope; nothing when it goes by its header. A file that is there but
  // unreadable is an error (the message must not fall back to its header's recipients).
  std::optional<SmtpEnvelope> readEnvelope(qint64 rowid, Error* error = nullptr) const;
  // Told each sync of a message's files and folders, in order (tests; set before the first enqueue).
  void setSyncedForTesting(DurableFile::Synced synced) { synced_ = std::move(synced); }
  // Commits made so far (for the benchmark).
  qint64 commits() const { return commits_.load(); }

  // ---- Drafts: the composer's rows, states 0 to 4 ----
  // Writes the snapshot to its row (a new one in state 1 when its rowid is 0) in one statement,
  // never its state, and answers the generation committed. A snapshot older than the row's last
  // committed one changes nothing and answers that one; a refused write answers its error and
  // the generation committed before. A snapshot taken before any edit (generation 0) leaves the
  // row "never edited", so that a start after a crash deletes it instead of keeping a draft.
  // Only an edit of a server draft (type 4) takes the copy's uid and Message-ID, at its first
  // save; the Message-ID of a replied or forwarded message never becomes a draft's.
  DraftSaved SaveDraft(const DraftSnapshot& snapshot);
  // The saved draft as the composer reopens it, with the generation last committed in this run
  // (the composer goes on numbering from it). Nothing when the row is not a draft.
  std::optional<DraftSnapshot> LoadDraft(qint64 rowid, Error* error = nullptr);
  // Sending from a composer: the draft's row becomes the message, its spool built into the
  // draft's folder, content, Message-ID, identity and state written in one statement; the ids of
  // its copy in Drafts stay, so that the pass after the send removes that copy.
  Enqueued EnqueueDraft(qint64 rowid, OutgoingMessage message, qint64 state, double sendAfter);
  // A draft's copy in Drafts is built from its content (the spool is only for sending).
  QByteArray draftCopy(qint64 rowid, Error* error = nullptr) const;
  static bool isDraftState(qint64 state) { return state >= OutboxState::kNew && state <= 4; }

  // ---- OutboxStore ----
  bool AddLocal(const LightModelPtr& lm) override;
  bool UpdateLocal(const LightModelPtr& lm) override;
  std::optional<QVariantMap> ExtendLocal(const LightModel& lm) override;
  bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) override;

  // ---- What the list folds into an account's folders (its LocalCopies port) ----
  // Drafts: 0 to 4, edited. Sent: 17, the copy not yet in Sent. Sending: 10 to 16 and 19.
  QList<LightModelPtr> LocalDraftForAccount(const ModelAccount& account) const;
  QList<LightModelPtr> LocalSentForAccount(const ModelAccount& account) const;
  QList<LightModelPtr> LocalSendingForAccount(const ModelAccount& account) const;
  // The server copies in Drafts that these local drafts stand in for (by the uid of each one's
  // last upload), so that Drafts lists each draft once.
  QList<LightModelPtr> OnlineDrafts(const QList<LightModelPtr>& locals) const;
  // How many messages of the account (0: of all) the Sending folder holds.
  qint64 sendingCount(qint64 accRowId) const;

  // ---- The same store as the intake and the IMAP back end see it ----
  LightModelPtr MessagesForMessageId(const QString& messageId, qint64 accId) const;
  StoreOutbox& storeOutbox();
  ImapOutbox& imapOutbox();

 private:
  class StoreFace;
  class ImapFace;
  struct Entry {
    OutboxRow row;
    LightModelPtr model;
    quint64 generation = 0;  // a draft's last committed edit generation (this run)
  };
  // The record of an outgoing message as it enters the outbox.
  LightModelPtr outgoingModel(const OutgoingMessage& m, const QString& signId, qint64 state) const;
  void fillOutgoing(const LightModelPtr& lm, const OutgoingMessage& m, const QString& signId, qint64 state) const;
  // The draft's content onto a record (the save's own, then the row's once committed).
  void fillDraft(const LightModelPtr& lm, const DraftSnapshot& s, const QString& signId) const;
  LocalController(std::shared_ptr<DbQuill> db, QString folder, Ports ports);
  // Runs on the database's queue; the block changes rows and the memory under the lock.
  bool inDb(const std::function<bool(class DbConnection&, Error&)>& block, Error* error = nullptr);
  // Inserts the row with the record's content; sets r.rowid and keeps both in memory.
  bool insertRow(OutboxRow& r, const LightModelPtr& lm, bool edited, Error* error = nullptr, quint64 generation = 0);
  void applyLocked(Entry& e, const QVariantMap& columns);
  void indexLocked(const Entry& e, const QString& oldMessageId);
  void changed(const LightModelPtr& lm) const;
  static void applyRow(const LightModelPtr& lm, const OutboxRow& row);
  QList<LightModelPtr> forAccount(const ModelAccount& account, const std::function<bool(const OutboxRow&)>& take) const;
  void removeFolder(const QString& signId) const;

  std::shared_ptr<DbQuill> db_;
  const QString folder_;
  const Ports ports_;
  mutable std::mutex mutex_;
  // A draft's record is filled field by field: its copy for Drafts is never built halfway through.
  mutable std::mutex draftFill_;
  QHash<qint64, Entry> rows_;
  QMultiHash<QString, qint64> byMessageId_;
  std::atomic<qint64> commits_{0};
  DurableFile::Synced synced_;
  std::unique_ptr<StoreFace> storeFace_;
  std::unique_ptr<ImapFace> imapFace_;
};

}  // namespace skylark
