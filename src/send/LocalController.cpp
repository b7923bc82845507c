// The outbox store over table Local.
#include "send/LocalController.h"

#include <algorithm>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "core/LogSink.h"
#include "platform/foundation/ErrorReport.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "send/DurableFile.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

using namespace OutboxState;

// The columns kept in memory (everything but the content archive).
const QString kLightColumns = QStringLiteral(
    "idx, sendingStatus, appendedDraft, appendedPostSend, uidDraft, uidPostSend, messageId, uniqueIdxExch, flagx, threadid, "
    "senderDate, accRowId, uidfolderid, attachmentscount, signId, sendAfter, sendAttempts, sendFailure, sendError, "
    "firstFailureAt, identity, spoolSize, sentAt, draftMessageId, pendingDraftMessageId, sentCopyMessageId, hasEverEdited, "
    "draftChanged");

// The row columns a caller may write through UpdateColumns and CompareAndSet (never sendingStatus).
const QStringList kWritable = {QStringLiteral("sendAfter"),          QStringLiteral("sendAttempts"),
                               QStringLiteral("sendFailure"),        QStringLiteral("sendError"),
                               QStringLiteral("firstFailureAt"),     QStringLiteral("identity"),
                               QStringLiteral("spoolSize"),          QStringLiteral("sentAt"),
                               QStringLiteral("draftMessageId"),     QStringLiteral("pendingDraftMessageId"),
                               QStringLiteral("sentCopyMessageId"),  QStringLiteral("hasEverEdited"),
                               QStringLiteral("messageId"),          QStringLiteral("appendedDraft"),
                               QStringLiteral("appendedPostSend"),   QStringLiteral("uidDraft"),
                               QStringLiteral("uidPostSend"),        QStringLiteral("draftChanged")};

// A column that is missing from the map or NULL reads as 0, because QVariant turns an invalid
// value into 0. Callers cannot tell it from a stored 0.
qint64 integer(const QVariantMap& r, const char* key) { return r.value(QLatin1String(key)).toLongLong(); }

// A statement the database refused: false, with its words kept for the caller.
bool failed(const DbConnection& c, Error& why) {
  // The fallback keeps `why` set even when the database gives no words of its own. inDb logs a
  // failure only when `why` is set, so a refusal without a text would otherwise look like a plain
  // "no row matched".
  why = c.lastError() ? c.lastError() : Error(kSkylarkErrorDomain, 1, QStringLiteral("Local.db refused the statement"));
  return false;
}

// A column name for a statement: only names of our own list get there.
QVariantMap writable(const QVariantMap& columns) {
  // A name outside kWritable is logged and dropped while the other columns are still written. If
  // nothing is left, UpdateColumns returns false without a statement, whereas CompareAndSet goes
  // on and changes just the state.
  QVariantMap out;
  for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
    if (kWritable.contains(it.key())) out.insert(it.key(), it.value());
    else SystemLog(kLogWordError, QStringLiteral("Local column %1 is not written here").arg(it.key()));
  }
  return out;
}

// Each column adds ", name = ?" to the text and its value to `args` in the same pass, so
// placeholders and values share the map's key order. With sendError and sendFailure the result is
// ", sendError = ?, sendFailure = ?". The leading comma suits CompareAndSet, whose SET already has
// a first column; UpdateColumns cuts it off. Names go into the SQL as text, so the map must have
// passed through writable() first.
QString assignments(const QVariantMap& columns, QVariantList* args) {
  QString sql;
  for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
    sql += QStringLiteral(", %1 = ?").arg(it.key());
    *args << it.value();
  }
  return sql;
}

// An address for which AddressModel makes no model is skipped, so the result can be shorter than
// the input and its positions need not match.
QList<AddressPtr> addressModels(const QList<MCOAddress>& list) {
  QList<AddressPtr> out;
  for (const MCOAddress& a : list) {
    if (auto m = AddressModel::initWithMailName(a.mailbox(), a.displayName())) out << m;
  }
  return out;
}

// kUnknown is tested apart from the range: a message whose answer was lost still counts as being
// sent, both in the Sending list and in sendingCount.
bool isSendingState(qint64 s) { return (s >= kDelayed && s <= kOffline) || s == kUnknown; }

// What the row holds for a state. A transfer under way (12, 13) is stored as 11: a start would
// set it back to 11 in any case, since its terminator has not left, so the move into it needs no
// commit of its own; the gate's write of 19 is the transfer's first.
qint64 storedState(qint64 s) { return s == kSending || s == kProgress ? kQueued : s; }

// States that share a stored form collapse into one, so {11, 12} becomes {11}. Callers must build
// the IN (...) placeholders from this list's size and bind this same list; using the size of the
// original one would leave placeholders without values.
QList<qint64> storedStates(const QList<qint64>& states) {
  QList<qint64> out;
  for (qint64 s : states)
    if (!out.contains(storedState(s))) out << storedState(s);
  return out;
}

}  // namespace

// ---- The intake's and the IMAP back end's faces of the one store ----

class LocalController::StoreFace final : public StoreOutbox {
 public:
  explicit StoreFace(LocalController& c) : c_(c) {}
  LightModelPtr MessagesForMessageId(const QString& messageId, qint64 accId) override {
    return c_.MessagesForMessageId(messageId, accId);
  }
  // Writes the column uidDraft and leaves appendedDraft alone. The method of the same name in
  // ImapFace takes a similar number but writes appendedDraft, so the two cannot stand in for each
  // other.
  void UpdateLocalAppendedDraftDb(const LightModelPtr& local, qint64 uidDraft) override {
    if (local) c_.UpdateColumns(local->rowid(), {{QStringLiteral("uidDraft"), uidDraft}});
  }
  void UpdateLocalAppendedPostSendDb(const LightModelPtr& local, qint64 uidPostSend) override {
    if (local) c_.UpdateColumns(local->rowid(), {{QStringLiteral("uidPostSend"), uidPostSend}});
  }
  // The copy in Sent came by sync: a message past its commit (sent, or whose answer never came)
  // is done. Any other state is left as it is: a copy of an earlier form (a message the user
  // chose to send again, or is editing) says nothing of this one.
  bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) override {
    if (sending != kRemoved) return c_.UpdateLocalSending(list, sending);
    // DeleteLocal stands to the left of && so that it runs for each model even after an earlier
    // one failed. A row in a state other than kSent or kUnknown stays and turns the result false.
    bool all = true;
    for (const LightModelPtr& lm : list)
      if (lm) all = c_.DeleteLocal(lm->rowid(), {kSent, kUnknown}) && all;
    return all;
  }

 private:
  LocalController& c_;
};

class LocalController::ImapFace final : public ImapOutbox {
 public:
  explicit ImapFace(LocalController& c) : c_(c) {}
  // Works on the copy of the row that row() takes under the lock, so the fields belong to one
  // moment. When the row is gone the caller gets a default-made struct, not an error.
  ImapLocalCopies copies(const LightModelPtr& local) override {
    ImapLocalCopies out;
    const auto r = local ? c_.row(local->rowid()) : std::nullopt;
    if (!r) return out;
    out.draftMessageId = r->draftMessageId;
    out.uidDraft = r->uidDraft;
    out.appendedDraft = r->appendedDraft;
    out.pendingDraftMessageId = r->pendingDraftMessageId;
    out.sentCopyMessageId = r->sentCopyMessageId;
    out.uidPostSend = r->uidPostSend;
    out.appendedPostSend = r->appendedPostSend;
    return out;
  }
  // A sent message's copy is its spool, byte for byte: never built a second time.
  QByteArray DataForLm(const LightModelPtr& local, const AccountNameMail*) override {
    if (!local) return {};
    Error e;
    // A draft has no spool: its copy in Drafts is its content as last saved.
    if (const auto r = c_.row(local->rowid()); r && isDraftState(r->state)) {
      // Drafts are built anew from the model on each call, so the bytes follow the last save.
      // States beyond the draft ones take the path below and get the stored spool.
      QByteArray bytes = c_.draftCopy(local->rowid(), &e);
      if (bytes.isEmpty()) SystemLog(kLogWordError, QStringLiteral("No copy of draft %1: %2").arg(local->rowid()).arg(e.description));
      return bytes;
    }
    const auto bytes = c_.readSpool(local->rowid(), &e);
    if (!bytes) SystemLog(kLogWordError, QStringLiteral("No spool for the copy of %1: %2").arg(local->rowid()).arg(e.description));
    // A missing or damaged spool comes back as empty bytes. The caller gets no reason with them;
    // that goes to the log just above.
    return bytes.value_or(QByteArray());
  }
  bool UpdateLocalMessageIdDb(const LightModelPtr& local, const QString& messageId) override {
    const auto r = local ? c_.row(local->rowid()) : std::nullopt;
    if (r && r->messageId == messageId) return true;  // nothing new: no commit
    return local && c_.UpdateColumns(local->rowid(), {{QStringLiteral("messageId"), messageId}});
  }
  // The Message-ID and the UID go into one UPDATE, so a kill cannot leave the new id beside the
  // old copy's UID.
  bool UpdateLocalDraftCopy(const LightModelPtr& local, const QString& messageId, qint64 uidDraft) override {
    return local && c_.UpdateColumns(local->rowid(), {{QStringLiteral("draftMessageId"), messageId}, {QStringLiteral("uidDraft"), uidDraft}});
  }
  // An upload recorded before it leaves carries the draft as saved: from then on the pending id,
  // not the change mark, makes a re-run finish it (found by that id first).
  bool UpdateLocalDraftPending(const LightModelPtr& local, const QString& messageId) override {
    if (!local) return false;
    // An empty id ends the pending record and leaves draftChanged as it is. If the user saved an
    // edit while the upload ran, SaveDraft has set the mark to 1 again; clearing it here would
    // hide that the copy on the server is already out of date.
    if (messageId.isEmpty()) return c_.UpdateColumns(local->rowid(), {{QStringLiteral("pendingDraftMessageId"), messageId}});
    return c_.UpdateColumns(local->rowid(), {{QStringLiteral("pendingDraftMessageId"), messageId}, {QStringLiteral("draftChanged"), 0}});
  }
  bool UpdateLocalAppendedDraftDb(const LightModelPtr& local, qint64 appended) override {
    return local && c_.UpdateColumns(local->rowid(), {{QStringLiteral("appendedDraft"), appended}});
  }
  bool UpdateLocalSentCopyStarted(const LightModelPtr& local, const QString& messageId) override {
    const auto r = local ? c_.row(local->rowid()) : std::nullopt;
    // Recorded already when the message reached 17.
    if (r && r->sentCopyMessageId == messageId) return true;
    return local && c_.UpdateColumns(local->rowid(), {{QStringLiteral("sentCopyMessageId"), messageId}});
  }
  bool UpdateLocalAppendedPostSendDb(const LightModelPtr& local, qint64 uidPostSend, qint64 appended) override {
    const auto r = local ? c_.row(local->rowid()) : std::nullopt;
    if (!r) return false;
    // LocalSentForAccount lists sent rows whose appendedPostSend is 0, so the value set in memory
    // below is enough to take the message off that list. For other states both numbers are written
    // to Local.db.
    if (r->state == kSent) {
      // The row goes right after this pass, and a kill before that finds the copy by its
      // Message-ID (sentCopyMessageId is recorded): the count needs no commit of its own.
      std::lock_guard lock(c_.mutex_);
      if (auto it = c_.rows_.find(r->rowid); it != c_.rows_.end()) {
        it->row.uidPostSend = uidPostSend;
        it->row.appendedPostSend = appended;
      }
      return true;
    }
    return c_.UpdateColumns(local->rowid(), {{QStringLiteral("uidPostSend"), uidPostSend}, {QStringLiteral("appendedPostSend"), appended}});
  }

 private:
  LocalController& c_;
};

// ---- The store ----

std::shared_ptr<LocalController> LocalController::create(std::shared_ptr<DbQuill> db, QString folder, Ports ports) {
  return std::shared_ptr<LocalController>(new LocalController(std::move(db), std::move(folder), std::move(ports)));
}

LocalController::LocalController(std::shared_ptr<DbQuill> db, QString folder, Ports ports)
    : db_(std::move(db)), folder_(std::move(folder)), ports_(std::move(ports)),
      storeFace_(std::make_unique<StoreFace>(*this)), imapFace_(std::make_unique<ImapFace>(*this)) {
  // Made once, with its entry synced like each message's folder inside it; a folder that cannot
  // be made fails each enqueue with the reason.
  if (Error e = DurableFile::makeFolder(folder_)) reportError(e, QStringLiteral("The outbox's folder"));
}

// Defaulted here and not in the class body because StoreFace and ImapFace are complete types only
// from this point on, which the unique_ptr members need in order to destroy them.
LocalController::~LocalController() = default;

// Both faces hold a plain reference back to this controller, which owns them. A reference handed
// out here must not be used once the controller is gone.
StoreOutbox& LocalController::storeOutbox() { return *storeFace_; }
ImapOutbox& LocalController::imapOutbox() { return *imapFace_; }

// Joins the name without checking it. Names that come from a caller have to be tested before they
// are used for writing or removing, as SaveDraft does with plainName and removeFolder does with
// its own tests.
QString LocalController::folderFor(const QString& signId) const { return folder_ + QLatin1Char('/') + signId; }

// Runs `block` in the database's turn and waits for it. A block that returns false without setting
// `why` means that no row matched or the state was wrong: nothing is logged and `error` stays
// empty. With `why` set, it counts as a refused write. Blocks take mutex_ inside the turn, so the
// order is database first, mutex_ second; calling this while holding mutex_ would reverse it and
// could deadlock.
bool LocalController::inDb(const std::function<bool(DbConnection&, Error&)>& block, Error* error) {
  bool ok = false;
  Error why;
  db_->inDatabase([&](DbConnection* c) {
    if (c) ok = block(*c, why);
    else why = Error(kSkylarkErrorDomain, 1, QStringLiteral("Local.db is closed"));
  });
  // A write the outbox believes made but the file refused would lose a message's state: said in
  // every build, with the database's words, and handed to the caller.
  if (!ok && why) SystemLog(kLogWordError, QStringLiteral("Local.db refused a write: %1").arg(why.description));
  if (error) *error = ok ? Error() : why;
  return ok;
}

// Called after mutex_ has been released, so a listener may read the store from inside the
// callback. A null model is ignored, which lets callers pass on whatever they found.
void LocalController::changed(const LightModelPtr& lm) const {
  if (ports_.changed && lm) ports_.changed(lm);
}

// Copies the row's columns over the model. LoadContents calls it after LoadFullLocal so that the
// columns win over what the content archive says. A stored error replaces the excerpt; an empty
// one leaves the excerpt as loaded.
void LocalController::applyRow(const LightModelPtr& lm, const OutboxRow& row) {
  const DetailPtr d = lm->extReal();
  d->sendingStatus = row.state;
  d->sendFailure = row.failure;
  d->messageId.set(row.messageId);
  d->signId.set(row.signId);
  if (!row.error.isEmpty()) d->_excerpt.set(row.error);
}

// Second step of the start: Load reads the row columns, and this fills the models with the
// archived content for the given states, or for the whole table when the list is empty. Returns
// how many models it filled. Rows that Load did not bring into memory are passed over.
int LocalController::LoadContents(const QList<qint64>& states) {
  QString sql = QStringLiteral("SELECT idx, uidfolderid, infox FROM %1").arg(StoreSchema::kLocal);
  QVariantList args;
  if (!states.isEmpty()) {
    // The query uses stored forms, so asking for 12 also loads the rows waiting at 11, since both
    // are kept in the file as 11.
    const QList<qint64> stored = storedStates(states);
    sql += QStringLiteral(" WHERE sendingStatus IN (%1)").arg(DbQuill::MultiWhere(stored.size()));
    for (qint64 st : stored) args << st;
  }
  const DbRows dbRows = db_->Select(sql, args);
  LightModelPtr last;
  int n = 0;
  for (const QVariantMap& r : dbRows) {
    const qint64 rowid = integer(r, "idx");
    const LightModelPtr lm = model(rowid);
    const auto current = row(rowid);
    // A model that is already full is left alone: a save may have filled it after the SELECT, and
    // `r` would then hold older content.
    if (!lm || !current || (lm->hasReal() && lm->extReal()->fullLoaded.load())) continue;
    lm->LoadFullLocal(r);
    lm->setIsLocal(true);
    if (ports_.account) lm->setAcc(current->accRowId > 0 ? ports_.account(current->accRowId) : nullptr);
    applyRow(lm, *current);
    last = lm;
    ++n;
  }
  // One notice for the whole batch, carrying the last model filled. With nothing loaded `last` is
  // null and no notice goes out.
  changed(last);
  return n;
}

// Reads the whole table into memory, then settles what the last run left behind: transfers go back
// to the queue, husks and removed rows are deleted, rows with an unknown outcome are counted, and
// folders without a row are removed. The order matters, because the folders can be judged only
// after the rows are known. If the read fails, none of the later steps runs.
LocalController::StartUp LocalController::Load() {
  StartUp s;
  // Straight from the statement's columns: no map per row, the folder map with the content.
  QList<Entry> loaded;
  Error unread;
  db_->inDatabase([&](DbConnection* connection) {
    if (!connection) {
      unread = Error(kSkylarkErrorDomain, 1, QStringLiteral("Local.db is closed"));
      return;
    }
    DbConnection& c = *connection;
    // The columns are read below by position, so the order of this list is tied to the numbers:
    // flagx is 24 and draftChanged is 25. A column put in the middle shifts those after it without
    // any error; add new ones at the end.
    DbCursor cur = c.executeQuery(QStringLiteral("SELECT idx, sendingStatus, appendedDraft, appendedPostSend, uidDraft, uidPostSend, "
                                                 "messageId, threadid, senderDate, accRowId, attachmentscount, signId, sendAfter, "
                                                 "sendAttempts, sendFailure, sendError, firstFailureAt, identity, spoolSize, sentAt, "
                                                 "draftMessageId, pendingDraftMessageId, sentCopyMessageId, hasEverEdited, flagx, "
                                                 "draftChanged FROM %1")
                                      .arg(StoreSchema::kLocal));
    while (cur.next()) {
      Entry e;
      OutboxRow& o = e.row;
      o.rowid = cur.int64ForColumn(0);
      o.state = cur.int64ForColumn(1);
      o.appendedDraft = cur.int64ForColumn(2);
      o.appendedPostSend = cur.int64ForColumn(3);
      o.uidDraft = cur.int64ForColumn(4);
      o.uidPostSend = cur.int64ForColumn(5);
      o.messageId = cur.stringForColumn(6);
      o.accRowId = cur.int64ForColumn(9);
      o.signId = cur.stringForColumn(11);
      o.sendAfter = cur.doubleForColumn(12);
      o.attempts = cur.int64ForColumn(13);
      o.failure = cur.int64ForColumn(14);
      o.error = cur.stringForColumn(15);
      o.firstFailureAt = cur.doubleForColumn(16);
      o.identity = cur.stringForColumn(17);
      o.spoolSize = cur.int64ForColumn(18);
      o.sentAt = cur.doubleForColumn(19);
      o.draftMessageId = cur.stringForColumn(20);
      o.pendingDraftMessageId = cur.stringForColumn(21);
      o.sentCopyMessageId = cur.stringForColumn(22);
      o.hasEverEdited = cur.int64ForColumn(23) != 0;
      o.draftChanged = cur.int64ForColumn(25) != 0;
      LightModelPtr lm = LightModel::initVoid();
      if (!lm) continue;
      lm->setRowid(o.rowid);
      lm->setThreadid(cur.int64ForColumn(7));
      // The table keeps seconds as a floating-point number and the model whole milliseconds:
      // 1700000000.25 becomes 1700000000250. insertRow and the saves divide by 1000.0 to get back.
      lm->setSenderDateMSecs(qint64(cur.doubleForColumn(8) * 1000.0));
      lm->setAttachmentCount(cur.int64ForColumn(10));
      lm->setLocalflags(cur.int64ForColumn(24));
      if (ports_.account) lm->setAcc(o.accRowId > 0 ? ports_.account(o.accRowId) : nullptr);
      lm->setIsLocal(true);
      const DetailPtr d = lm->extReal();
      d->appendedDraft = o.appendedDraft;
      d->appendedPostSend = o.appendedPostSend;
      d->uidDraft = o.uidDraft;
      d->uidPostSend = o.uidPostSend;
      applyRow(lm, o);
      lm->setExcerptLoaded(1);
      e.model = std::move(lm);
      loaded << std::move(e);
    }
    // A read that stopped part way is no outbox: what it missed would be taken for gone (its
    // spool's folder removed as stray) and what it read might be sent beside a twin it missed.
    if (!cur.isValid() || c.hadError()) {
      // Used here for the error text alone; its return value has no meaning at this place. rows_
      // has not been touched yet, so a broken read adds nothing to memory.
      failed(c, unread);
      loaded.clear();
      return;
    }
    // Taken into memory in the same turn of the database's queue as the read: a row written by
    // then is in the read, one written later finds the loaded rows. A row this process wrote
    // before the load keeps its record, which its writer holds.
    std::lock_guard lock(mutex_);
    for (Entry& e : loaded) {
      // The element in `loaded` is replaced as well, so that the clean-up below judges the row by
      // the state in memory and not by the one just read from the file.
      if (const auto it = rows_.constFind(e.row.rowid); it != rows_.cend()) {
        e = *it;
        continue;
      }
      rows_.insert(e.row.rowid, e);
      indexLocked(e, QString());
    }
  });
  if (unread) {
    // Nothing is written or removed after it: the next start reads the file again.
    SystemLog(kLogWordError, QStringLiteral("The outbox could not be read: %1").arg(unread.description));
    s.error = unread;
    return s;
  }
  // Counted before the clean-up, so husks and removed rows deleted below are still in this number.
  s.rows = int(loaded.size());
  for (const Entry& e : loaded) {
    const OutboxRow& r = e.row;
    if (r.state == kSending || r.state == kProgress) {
      // The terminator never left (it would be 19): the server dropped the data. Rows of runs
      // that stored the transfer's own state are written back as the row itself says.
      const bool back = inDb([&](DbConnection& c, Error& why) {
        // Plain SQL instead of CompareAndSet, which would translate an expected 12 into 11 and so
        // miss a row that really has 12 in the file. The state in the WHERE clause also protects a
        // transfer this process has already begun: memory says 12 but the file says 11, nothing
        // matches, and the row stays as it is.
        if (!c.executeUpdate(QStringLiteral("UPDATE %1 SET sendingStatus = ? WHERE idx = ? AND sendingStatus = ?").arg(StoreSchema::kLocal),
                             {kQueued, r.rowid, r.state}))
          return failed(c, why);
        if (c.changes() != 1) return false;
        ++commits_;
        std::lock_guard lock(mutex_);
        if (auto it = rows_.find(r.rowid); it != rows_.end()) {
          it->row.state = kQueued;
          // The empty map writes no column into the record; the call is made to carry the new
          // state over to the model's details.
          applyLocked(*it, {});
        }
        return true;
      });
      if (back) ++s.requeued;
    } else if ((r.state == kNew || r.state == kEditing) && !r.hasEverEdited) {
      // A husk is a draft row that no save has marked as edited, such as one AddLocal made before
      // anything was typed. Giving the state as expected keeps a row that has moved on since the
      // read.
      if (DeleteLocal(r.rowid, {r.state})) ++s.husks;
    } else if (r.state == kRemoved) {
      if (DeleteLocal(r.rowid, {kRemoved})) ++s.removed;
    } else if (r.state == kUnknown) {
      // Only counted, and not put back in the queue: the server may have accepted the message, and
      // sending it again could deliver it twice.
      ++s.unknown;
    }
  }
  // Folders that no row names: what a kill left between a spool and its row, or after a row's
  // removal. Dot-folders belong to others.
  QSet<QString> named;
  {
    // Taken from rows_ and not from `loaded`, so rows inserted since the read protect their
    // folders too, and those deleted just above no longer do.
    std::lock_guard lock(mutex_);
    for (const Entry& e : rows_) named.insert(e.row.signId);
  }
  const QStringList folders = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& f : folders) {
    if (f.startsWith(QLatin1Char('.')) || named.contains(f)) continue;
    removeFolder(f);
    ++s.strayFolders;
  }
  return s;
}

void LocalController::indexLocked(const Entry& e, const QString& oldMessageId) {
  if (!oldMessageId.isEmpty()) byMessageId_.remove(oldMessageId, e.row.rowid);
  if (!e.row.messageId.isEmpty() && oldMessageId != e.row.messageId) byMessageId_.insert(e.row.messageId, e.row.rowid);
}

// The caller holds mutex_ and has set the state already, since `c` does not carry it. The branches
// match kWritable name for name; a column added there without a branch here would be written to
// Local.db while memory kept the old value until the next start.
void LocalController::applyLocked(Entry& e, const QVariantMap& c) {
  const QString oldId = e.row.messageId;
  OutboxRow& r = e.row;
  for (auto it = c.cbegin(); it != c.cend(); ++it) {
    const QString& k = it.key();
    const QVariant& v = it.value();
    if (k == QLatin1String("sendAfter")) r.sendAfter = v.toDouble();
    else if (k == QLatin1String("sendAttempts")) r.attempts = v.toLongLong();
    else if (k == QLatin1String("sendFailure")) r.failure = v.toLongLong();
    else if (k == QLatin1String("sendError")) r.error = v.toString();
    else if (k == QLatin1String("firstFailureAt")) r.firstFailureAt = v.toDouble();
    else if (k == QLatin1String("identity")) r.identity = v.toString();
    else if (k == QLatin1String("spoolSize")) r.spoolSize = v.toLongLong();
    else if (k == QLatin1String("sentAt")) r.sentAt = v.toDouble();
    else if (k == QLatin1String("draftMessageId")) r.draftMessageId = v.toString();
    else if (k == QLatin1String("pendingDraftMessageId")) r.pendingDraftMessageId = v.toString();
    else if (k == QLatin1String("sentCopyMessageId")) r.sentCopyMessageId = v.toString();
    else if (k == QLatin1String("hasEverEdited")) r.hasEverEdited = v.toLongLong() != 0;
    else if (k == QLatin1String("messageId")) r.messageId = v.toString();
    else if (k == QLatin1String("appendedDraft")) r.appendedDraft = v.toLongLong();
    else if (k == QLatin1String("appendedPostSend")) r.appendedPostSend = v.toLongLong();
    else if (k == QLatin1String("uidDraft")) r.uidDraft = v.toLongLong();
    else if (k == QLatin1String("uidPostSend")) r.uidPostSend = v.toLongLong();
    else if (k == QLatin1String("draftChanged")) r.draftChanged = v.toLongLong() != 0;
  }
  indexLocked(e, oldId);
  // The model's details are refreshed from the whole record and not just from the columns in `c`,
  // so a call with an empty map still shows a new state. Anyone holding the model sees the change
  // without asking the store again.
  if (const DetailPtr d = e.model ? e.model->extReal() : nullptr) {
    d->sendingStatus = r.state;
    d->sendFailure = r.failure;
    d->messageId.set(r.messageId);
    d->appendedDraft = r.appendedDraft;
    d->appendedPostSend = r.appendedPostSend;
    d->uidDraft = r.uidDraft;
    d->uidPostSend = r.uidPostSend;
    // The row shows why a message waits, in the server's words; else the text's start.
    if (c.contains(QStringLiteral("sendError"))) d->_excerpt.set(r.error.isEmpty() ? d->plainBody.get() : std::optional<QString>(r.error));
  }
}

// `r` and `lm` get their row id only after the INSERT succeeded, so a failed call leaves both
// without one. The record enters rows_ in the same database turn, and a statement queued later
// therefore finds it. `generation` is kept in memory alone; after a restart a draft begins again
// with the default value.
bool LocalController::insertRow(OutboxRow& r, const LightModelPtr& lm, bool edited, Error* error, quint64 generation) {
  // The content is archived before the database's turn begins, so other statements do not wait
  // while a long message is turned into bytes.
  const QByteArray infox = lm->DataLocal();
  const QByteArray folders = lm->ArchivedFolderUids();
  return inDb([&](DbConnection& c, Error& why) {
    if (!c.executeUpdate(QStringLiteral("INSERT INTO %1 (sendingStatus, messageId, threadid, senderDate, accRowId, uidfolderid, signId, "
                                        "infox, identity, spoolSize, sendAfter, hasEverEdited, draftMessageId, uidDraft, draftChanged) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(StoreSchema::kLocal),
                         {r.state, r.messageId, lm->threadid(), double(lm->senderDateMSecs()) / 1000.0, r.accRowId, folders, r.signId,
                          infox, r.identity, r.spoolSize, r.sendAfter, edited ? 1 : 0, r.draftMessageId, r.uidDraft, r.draftChanged ? 1 : 0}))
      return failed(c, why);
    ++commits_;
    r.rowid = c.lastInsertRowId();
    r.hasEverEdited = edited;
    lm->setRowid(r.rowid);
    std::lock_guard lock(mutex_);
    Entry e{r, lm, generation};
    rows_.insert(r.rowid, e);
    indexLocked(e, QString());
    return true;
  }, error);
}

LightModelPtr LocalController::outgoingModel(const OutgoingMessage& m, const QString& signId, qint64 state) const {
  LightModelPtr lm = LightModel::initVoid();
  fillOutgoing(lm, m, signId, state);
  return lm;
}

// Fills either a new model or, from EnqueueDraft, the one the draft already had. Setting
// fullLoaded tells LoadContents and draftCopy that the content is here and must not be read from
// the table again.
void LocalController::fillOutgoing(const LightModelPtr& lm, const OutgoingMessage& m, const QString& signId, qint64 state) const {
  if (ports_.account) lm->setAcc(ports_.account(m.accRowId));
  lm->setIsLocal(true);
  lm->setExcerptLoaded(1);
  lm->setThreadid(m.threadid);
  lm->setSenderDateMSecs(m.date.toMSecsSinceEpoch());
  const DetailPtr d = lm->extReal();
  d->fullLoaded = true;
  d->signId.set(signId);
  d->messageId.set(m.messageId);
  d->_subject.set(m.subject);
  d->addr.set(AddressModel::initWithMailName(m.identityAddress, m.identityName));
  d->to.set(addressModels(m.to));
  d->cc.set(addressModels(m.cc));
  d->bcc.set(addressModels(m.bcc));
  d->plainBody.set(m.text);
  // The list shows the first 200 characters of the text until an error takes their place;
  // applyLocked goes back to the text when the error is cleared.
  d->_excerpt.set(m.text.left(200));
  if (m.html) d->htmlBody.set(*m.html);
  d->inReplyTo.set(m.inReplyTo);
  d->reference.set(m.references);
  d->composer_type = m.composerType;
  d->repliedByRowid = m.repliedByRowid;
  d->xPriority = m.priority;
  d->sendingStatus = state;
}

// Folder, spool and envelope are written first and the row last, because the row is what makes the
// message exist. A kill before the INSERT leaves a folder that no row names, which the next Load
// removes. The other order could leave a row whose message cannot be sent. Each failure on the way
// removes the folder and returns with `error` set and no model.
LocalController::Enqueued LocalController::Enqueue(OutgoingMessage m, qint64 state, double sendAfter) {
  Enqueued out;
  const QString signId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString folder = folderFor(signId);
  // The folder's entry is synced too: after a power cut a row must never name a spool whose
  // folder was lost with the unsynced parent.
  if (Error e = DurableFile::makeFolder(folder, synced_)) {
    removeFolder(signId);
    out.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("Cannot make the message's folder %1: %2").arg(folder, e.description));
    return out;
  }
  // Written straight into the spool, the files streamed from their places.
  qint64 spoolSize = 0;
  // The builder writes to a temporary path and reports the size through `spoolSize`, so the number
  // is usable only after writeWith has returned without an error. It goes into the row, and
  // readSpool and mapSpool later measure the file against it.
  if (Error e = DurableFile::writeWith(spoolPath(signId), [&m, &spoolSize](const QString& temp) {
        return buildOutgoingInto(m, temp, &spoolSize);
      }, synced_)) {
    removeFolder(signId);
    out.error = e;
    return out;
  }
  // Messages for which envelopeOf gives nothing get no envelope file. readEnvelope answers those
  // with nothing and no error, which differs from a file that cannot be read.
  if (const auto envelope = envelopeOf(m))
    if (Error e = DurableFile::write(folderFor(signId) + QLatin1Char('/') + kEnvelopeName, envelope->text(), synced_)) {
      removeFolder(signId);
      out.error = e;
      return out;
    }

  LightModelPtr lm = outgoingModel(m, signId, state);

  OutboxRow r;
  r.accRowId = m.accRowId;
  r.state = state;
  r.signId = signId;
  r.messageId = m.messageId;
  r.identity = IdentityKey(m.identityAddress, m.identityIsAlias);
  r.spoolSize = spoolSize;
  r.sendAfter = sendAfter;
  // Stored as edited from the start. If the message is later taken back to the editing state, Load
  // would otherwise take it for a husk and delete it.
  const bool ok = insertRow(r, lm, true);
  if (!ok) {
    removeFolder(signId);
    out.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message could not be stored in the outbox"));
    return out;
  }
  out.rowid = r.rowid;
  out.model = lm;
  changed(lm);
  return out;
}

// Moves a row to `next` if it is in one of the `expected` states, with the columns in the same
// UPDATE, so of two callers racing for one row just one succeeds. False with an empty error means
// that the row was elsewhere or gone; a set error means that the database refused. `was` receives
// the state found in memory, or -1 when there is no record.
bool LocalController::CompareAndSet(qint64 rowid, const QList<qint64>& expected, qint64 next, const QVariantMap& columns,
                                    qint64* was, Error* error) {
  if (error) *error = Error();
  // Without an expected state there is nothing to compare, and the IN list of the statement would
  // be empty.
  if (expected.isEmpty()) return false;
  const QVariantMap cols = writable(columns);
  LightModelPtr lm;
  const bool ok = inDb([&](DbConnection& c, Error& why) {
    qint64 current = -1;
    {
      std::lock_guard lock(mutex_);
      // Read inside the database's turn, where state changes are made too, so the value cannot go
      // stale before the UPDATE below runs.
      if (auto it = rows_.find(rowid); it != rows_.end()) current = it->row.state;
    }
    if (was) *was = current;
    // The row's own state decides, in its stored form; memory tells apart what is stored alike
    // (11 from 12), and saves the statement when it already says no.
    if (current >= 0 && !expected.contains(current)) return false;
    // For expected {11}, next 12 and no columns, the stored forms are {11} and 11: the file would
    // not change, so memory alone is moved and the commit is saved. For 11 to 19 they differ, and
    // the statement below runs. With columns to write it runs in either case.
    const QList<qint64> stored = storedStates(expected);
    if (current >= 0 && cols.isEmpty() && stored == QList<qint64>{storedState(next)}) {
      // Nothing changes in the row (11 → 12): memory alone, under the same queue's order.
      std::lock_guard lock(mutex_);
      auto it = rows_.find(rowid);
      if (it == rows_.end() || it->row.state != current) return false;
      it->row.state = next;
      applyLocked(*it, cols);
      lm = it->model;
      return true;
    }
    // The values must follow the placeholders: the new state, the columns in map order, the row
    // id, then the expected states.
    QVariantList args{storedState(next)};
    QString sql = QStringLiteral("UPDATE %1 SET sendingStatus = ?").arg(StoreSchema::kLocal) + assignments(cols, &args) +
                  QStringLiteral(" WHERE idx = ? AND sendingStatus IN (%1)").arg(DbQuill::MultiWhere(stored.size()));
    args << rowid;
    for (qint64 s : stored) args << s;
    if (!c.executeUpdate(sql, args)) return failed(c, why);
    // No match means that the row is gone or the file holds another state. Memory is left as it
    // was, and no error is set because the database refused nothing.
    if (c.changes() != 1) return false;
    ++commits_;
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(rowid); it != rows_.end()) {
      // Memory keeps `next` itself while the file has its stored form. After a move to 12 with
      // columns, memory says 12 and the file 11.
      it->row.state = next;
      applyLocked(*it, cols);
      lm = it->model;
    }
    return true;
  }, error);
  if (ok) changed(lm);
  return ok;
}

// Writes columns whatever state the row is in, so it suits facts about copies and not decisions
// that depend on the state; those belong in CompareAndSet. False without an error means that no
// writable column was given or the row does not exist.
bool LocalController::UpdateColumns(qint64 rowid, const QVariantMap& columns, Error* error) {
  if (error) *error = Error();
  const QVariantMap cols = writable(columns);
  if (cols.isEmpty()) return false;
  LightModelPtr lm;
  const bool ok = inDb([&](DbConnection& c, Error& why) {
    QVariantList args;
    // mid(2) drops the leading comma and space: ", uidDraft = ?" becomes "uidDraft = ?", which can
    // follow SET directly.
    QString sql = QStringLiteral("UPDATE %1 SET ").arg(StoreSchema::kLocal) + assignments(cols, &args).mid(2) +
                  QStringLiteral(" WHERE idx = ?");
    args << rowid;
    if (!c.executeUpdate(sql, args)) return failed(c, why);
    if (c.changes() != 1) return false;
    ++commits_;
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(rowid); it != rows_.end()) {
      applyLocked(*it, cols);
      lm = it->model;
    }
    return true;
  }, error);
  if (ok) changed(lm);
  return ok;
}

// Deletes the row if it is in one of the `expected` states; an empty list, unlike in
// CompareAndSet, means any state. A row missing from memory is still tried in the file, but then
// its folder name is not known and the folder stays for the next start to find.
bool LocalController::DeleteLocal(qint64 rowid, const QList<qint64>& expected, Error* error) {
  if (error) *error = Error();
  QString signId;
  LightModelPtr lm;
  const bool ok = inDb([&](DbConnection& c, Error& why) {
    if (!expected.isEmpty()) {
      std::lock_guard lock(mutex_);
      // The file cannot make this distinction: a row being sent is 12 in memory and 11 in the
      // table. With expected {11} the DELETE alone would remove a message in the middle of its
      // transfer.
      if (auto it = rows_.find(rowid); it != rows_.end() && !expected.contains(it->row.state)) return false;
    }
    QVariantList args{rowid};
    QString sql = QStringLiteral("DELETE FROM %1 WHERE idx = ?").arg(StoreSchema::kLocal);
    if (!expected.isEmpty()) {
      const QList<qint64> stored = storedStates(expected);
      sql += QStringLiteral(" AND sendingStatus IN (%1)").arg(DbQuill::MultiWhere(stored.size()));
      for (qint64 s : stored) args << s;
    }
    if (!c.executeUpdate(sql, args)) return failed(c, why);
    if (c.changes() != 1) return false;
    ++commits_;
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(rowid); it != rows_.end()) {
      // Taken before the erase, since the record is the one place here that gives the folder's
      // name.
      signId = it->row.signId;
      lm = it->model;
      if (!it->row.messageId.isEmpty()) byMessageId_.remove(it->row.messageId, rowid);
      rows_.erase(it);
    }
    return true;
  }, error);
  if (!ok) return false;
  // The row first: a kill before the folder goes leaves a stray folder, which the next start removes.
  if (!signId.isEmpty()) removeFolder(signId);
  // Others may still hold this model after its row is gone; the state tells them that the message
  // no longer exists.
  if (lm && lm->hasReal()) lm->extReal()->sendingStatus = kRemoved;
  changed(lm);
  return true;
}

// Changes memory alone and writes nothing to Local.db, so the text shown here does not survive a
// restart. The state of the row stays as it was; the text reaches the list as the model's excerpt.
// A row that is already gone is ignored.
void LocalController::showUnrecorded(qint64 rowid, const QString& text) {
  LightModelPtr lm;
  {
    std::lock_guard lock(mutex_);
    auto it = rows_.find(rowid);
    if (it == rows_.end()) return;
    applyLocked(*it, {{QStringLiteral("sendFailure"), kFailureUnknown}, {QStringLiteral("sendError"), text}});
    lm = it->model;
  }
  changed(lm);
}

// The removal is recursive, so the name is tested first. An empty one would give the outbox's own
// folder and take the files of every message with it, and ".." would give the folder above.
void LocalController::removeFolder(const QString& signId) const {
  if (signId.isEmpty() || signId.contains(QLatin1Char('/')) || signId.startsWith(QLatin1Char('.'))) return;
  QDir(folderFor(signId)).removeRecursively();
}

// Returns a copy, which stays usable after the lock is released but may be out of date at once.
// Decide on it by naming its state as expected in CompareAndSet or DeleteLocal, not by writing
// blindly.
std::optional<OutboxRow> LocalController::row(qint64 rowid) const {
  std::lock_guard lock(mutex_);
  const auto it = rows_.find(rowid);
  if (it == rows_.end()) return std::nullopt;
  return it->row;
}

// Returns copies, earliest sendAfter first; rows due at the same time go by row id. With
// (sendAfter 0, id 7), (50, id 1) and (0, id 3) the order is 3, 7, 1. The states are compared as
// memory has them, so 11 and 12 are told apart here.
QList<OutboxRow> LocalController::rowsIn(const QList<qint64>& states) const {
  QList<OutboxRow> out;
  std::lock_guard lock(mutex_);
  for (const Entry& e : rows_) {
    if (states.contains(e.row.state)) out << e.row;
  }
  std::sort(out.begin(), out.end(), [](const OutboxRow& a, const OutboxRow& b) {
    return a.sendAfter != b.sendAfter ? a.sendAfter < b.sendAfter : a.rowid < b.rowid;
  });
  return out;
}

// Hands out the shared model itself and not a copy, so later changes to the row show through it.
LightModelPtr LocalController::model(qint64 rowid) const {
  std::lock_guard lock(mutex_);
  const auto it = rows_.find(rowid);
  return it == rows_.end() ? nullptr : it->model;
}

// Nothing without an error means that the message has no envelope file or the row is gone. Nothing
// with an error means that a file is there but cannot be used, and the caller should not treat
// that as "no envelope".
std::optional<SmtpEnvelope> LocalController::readEnvelope(qint64 rowid, Error* error) const {
  if (error) *error = Error();
  const auto r = row(rowid);
  if (!r) return std::nullopt;
  QFile f(folderFor(r->signId) + QLatin1Char('/') + kEnvelopeName);
  if (!f.exists()) return std::nullopt;
  // A handful of addresses; anything larger is not one of ours.
  if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message's envelope cannot be read: %1").arg(f.errorString()));
    return std::nullopt;
  }
  auto envelope = SmtpEnvelope::parse(f.readAll());
  if (!envelope && error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message's envelope is damaged"));
  return envelope;
}

std::optional<QByteArray> LocalController::readSpool(qint64 rowid, Error* error) const {
  const auto r = row(rowid);
  if (!r) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message is no longer in the outbox"));
    return std::nullopt;
  }
  QFile f(spoolPath(r->signId));
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message's file is missing: %1").arg(f.errorString()));
    return std::nullopt;
  }
  QByteArray bytes = f.readAll();
  // Catches a file that was cut short or replaced by one of another length. A recorded size of 0
  // means that the size is not known, and then the bytes are returned unchecked.
  if (r->spoolSize > 0 && bytes.size() != r->spoolSize) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message's file is damaged"));
    return std::nullopt;
  }
  return bytes;
}

// Like readSpool, but the file is mapped instead of copied into memory. The returned object holds
// the open file, and the mapping ends when that file object is destroyed, so the pointer must not
// outlive the shared_ptr.
std::shared_ptr<LocalController::MappedSpool> LocalController::mapSpool(qint64 rowid, Error* error) const {
  const auto r = row(rowid);
  if (!r) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message is no longer in the outbox"));
    return nullptr;
  }
  auto spool = std::make_shared<MappedSpool>(spoolPath(r->signId));
  if (!spool->file_.open(QIODevice::ReadOnly)) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message's file is missing: %1").arg(spool->file_.errorString()));
    return nullptr;
  }
  spool->size_ = spool->file_.size();
  // An empty file is refused even when no size was recorded, since there would be nothing to map.
  // readSpool returns empty bytes in that case.
  if ((r->spoolSize > 0 && spool->size_ != r->spoolSize) || spool->size_ <= 0) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message's file is damaged"));
    return nullptr;
  }
  spool->data_ = spool->file_.map(0, spool->size_);
  if (!spool->data_) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The message's file cannot be read: %1").arg(spool->file_.errorString()));
    return nullptr;
  }
  return spool;
}

// An accId of 0 or less accepts a row of any account. The model is shared with the store, not
// copied.
LightModelPtr LocalController::MessagesForMessageId(const QString& messageId, qint64 accId) const {
  if (messageId.isEmpty()) return nullptr;
  std::lock_guard lock(mutex_);
  for (auto it = byMessageId_.constFind(messageId); it != byMessageId_.cend() && it.key() == messageId; ++it) {
    const auto e = rows_.constFind(it.value());
    if (e != rows_.cend() && (accId <= 0 || e->row.accRowId == accId)) return e->model;
  }
  return nullptr;
}

// ---- OutboxStore ----

bool LocalController::AddLocal(const LightModelPtr& lm) {
  if (!lm) return false;
  const DetailPtr d = lm->extReal();
  // Every local message has a folder name of its own from the start: a message without one could
  // not be told from a husk.
  QString signId = d->signId.get().value_or(QString());
  if (signId.isEmpty()) {
    signId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    d->signId.set(signId);
  }
  const AccountPtr account = lm->acc();
  OutboxRow r;
  // A message without an account is stored under 0, which Load turns back into a model without an
  // account.
  r.accRowId = account ? account->rowid() : 0;
  r.state = d->sendingStatus.load();
  r.signId = signId;
  r.messageId = d->messageId.get();
  // Stored as not edited: a row in the new or editing state that nobody saves afterwards is
  // deleted as a husk at the next start.
  return insertRow(r, lm, false);
}

bool LocalController::UpdateLocal(const LightModelPtr& lm) {
  if (!lm || lm->rowid() <= 0) return false;
  // The content, never the state: a full save racing a state change must not write an older
  // state back.
  const QByteArray infox = lm->DataLocal();
  const QByteArray folders = lm->ArchivedFolderUids();
  const bool ok = inDb([&](DbConnection& c, Error& why) {
    if (!c.executeUpdate(QStringLiteral("UPDATE %1 SET infox = ?, uidfolderid = ?, threadid = ?, senderDate = ? WHERE idx = ?")
                             .arg(StoreSchema::kLocal),
                         {infox, folders, lm->threadid(), double(lm->senderDateMSecs()) / 1000.0, lm->rowid()}))
      return failed(c, why);
    if (c.changes() != 1) return false;
    ++commits_;
    return true;
  });
  return ok;
}

// Goes to the table and not to memory, because the content archive is not kept in the records.
// Nothing comes back when the row does not exist.
std::optional<QVariantMap> LocalController::ExtendLocal(const LightModel& lm) {
  const DbRows rows = db_->Select(QStringLiteral("SELECT %1, infox FROM %2 WHERE idx = ?").arg(kLightColumns, StoreSchema::kLocal),
                                  {lm.rowid()});
  if (rows.size() != 1) return std::nullopt;
  return rows.first();
}

// Moves each row from the state just read, so a change by another thread in between makes that row
// fail instead of being overwritten. One failure does not stop the rest; the result is true only
// if no row failed. A row already in the wanted state counts as done and costs no commit.
bool LocalController::UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) {
  bool all = true;
  for (const LightModelPtr& lm : list) {
    if (!lm) continue;
    const auto r = row(lm->rowid());
    if (!r) {
      all = false;
      continue;
    }
    if (r->state == sending) continue;
    if (sending == kRemoved) {
      // Removal goes through DeleteLocal, so the message's folder goes with the row. Storing the
      // state alone would leave both in place until the next start.
      all = DeleteLocal(r->rowid, {r->state}) && all;
      continue;
    }
    all = CompareAndSet(r->rowid, {r->state}, sending) && all;
  }
  return all;
}

// ---- The list's folds ----

QList<LightModelPtr> LocalController::forAccount(const ModelAccount& account, const std::function<bool(const OutboxRow&)>& take) const {
  // The row ids alone leave the lock: a whole row copied is a dozen strings, and the Sending
  // folder reads a thousand rows at every load.
  std::vector<std::pair<qint64, LightModelPtr>> found;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& e : rows_) {
      // `take` runs while mutex_ is held, so it should look at the row it is given and not call
      // back into the store.
      if ((account.isAll() || e.row.accRowId == account.rowid()) && take(e.row)) found.emplace_back(e.row.rowid, e.model);
    }
  }
  // Sorted after the lock is released. The row id gives a stable order that does not depend on how
  // rows_ keeps its entries.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<LightModelPtr> out;
  for (const auto& f : found)
    if (f.second) out << f.second;
  return out;
}

QList<LightModelPtr> LocalController::LocalDraftForAccount(const ModelAccount& account) const {
  // hasEverEdited keeps untouched drafts out of the list, the same ones that Load would delete as
  // husks.
  return forAccount(account, [](const OutboxRow& r) { return r.state >= kNew && r.state <= 4 && r.hasEverEdited; });
}

// Finds the copy of each local draft in its account's Drafts folder by UID. Drafts without a UID,
// without an account or whose copy is not in the folder add nothing, so the result can be shorter
// than `locals` and the positions do not correspond.
QList<LightModelPtr> LocalController::OnlineDrafts(const QList<LightModelPtr>& locals) const {
  QList<LightModelPtr> out;
  for (const LightModelPtr& lm : locals) {
    const auto r = lm ? row(lm->rowid()) : std::nullopt;
    if (!r || !isDraftState(r->state) || r->uidDraft <= 0) continue;
    const AccountPtr account = lm->acc();
    const FolderPtr drafts = account ? account->GetStandardFolder(kFolderDrafts) : nullptr;
    if (const LightModelPtr copy = drafts ? drafts->MessageForUid(r->uidDraft) : nullptr) out << copy;
  }
  return out;
}

QList<LightModelPtr> LocalController::LocalSentForAccount(const ModelAccount& account) const {
  // A sent message stays in this list until its copy in Sent is recorded, which makes
  // appendedPostSend differ from 0.
  return forAccount(account, [](const OutboxRow& r) { return r.state == kSent && r.appendedPostSend == 0; });
}

// An id of 0 or less counts the rows of every account. The test is the one LocalSendingForAccount
// uses, so number and list agree.
qint64 LocalController::sendingCount(qint64 accRowId) const {
  std::lock_guard lock(mutex_);
  qint64 n = 0;
  for (const Entry& e : rows_)
    if ((accRowId <= 0 || e.row.accRowId == accRowId) && isSendingState(e.row.state)) ++n;
  return n;
}

QList<LightModelPtr> LocalController::LocalSendingForAccount(const ModelAccount& account) const {
  return forAccount(account, [](const OutboxRow& r) { return isSendingState(r.state); });
}

// ---- Drafts ----

namespace {

Error draftError(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

// A name inside the outbox's folder: never a path, never a dot-entry (those belong to others).
bool plainName(const QString& name) {
  // Both kinds of slash are refused, so a name cannot lead into another folder, and the ban on a
  // leading dot also covers "." and "..".
  return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
         !name.startsWith(QLatin1Char('.'));
}

// A draft's file, named below the draft's folder: a plain name (in the folder itself, as earlier
// drafts kept them) or one in its "Attachments" folder. Empty when the path lies anywhere else.
QString draftFileName(const QString& folder, const QString& path) {
  // For the folder /o/ab, "/o/ab/x.pdf" gives "x.pdf" and "/o/ab/Attachments/x.pdf" gives
  // "Attachments/x.pdf", while "/o/ab/Attachments/sub/x.pdf" and "/o/cd/x.pdf" give an empty
  // string. The comparison is on cleaned text; links in the file system are not followed.
  const QFileInfo f(path);
  if (!plainName(f.fileName())) return {};
  if (!f.isAbsolute()) {
    const QString name = QDir::cleanPath(path);
    const bool inAttachments = name == LocalController::kAttachmentsFolderName + QLatin1Char('/') + f.fileName();
    return name == f.fileName() || inAttachments ? name : QString();
  }
  const QString parent = QDir::cleanPath(f.absolutePath()), top = QDir::cleanPath(folder);
  if (parent == top) return f.fileName();
  if (parent == top + QLatin1Char('/') + LocalController::kAttachmentsFolderName) return LocalController::kAttachmentsFolderName + QLatin1Char('/') + f.fileName();
  return {};
}

// The path of a draft file's stored name; empty for a name that leaves the folder.
QString draftFilePath(const QString& folder, const QString& name) {
  // The stored name must already be in the form draftFileName returns. "Attachments/../x.pdf"
  // cleans to "x.pdf", differs from what was stored and is refused, although the cleaned path
  // would lie in the folder.
  const QString checked = draftFileName(folder, name);
  return checked.isEmpty() || checked != name ? QString() : folder + QLatin1Char('/') + name;
}

// The name as it was given (first and last, never the user's preferred order of the two).
QString givenName(const AddressModel& a) {
  return (a.firstName().value_or(QString()) + QLatin1Char(' ') + a.lastName().value_or(QString())).trimmed();
}

// The way back from addressModels. Entries without a mail address are left out, and an absent list
// gives an empty one.
QList<MCOAddress> mcoAddresses(const std::optional<QList<AddressPtr>>& list) {
  QList<MCOAddress> out;
  for (const AddressPtr& a : list.value_or(QList<AddressPtr>{}))
    if (a && a->mail()) out << MCOAddress::addressWithDisplayName(givenName(*a), *a->mail());
  return out;
}

// SaveDraft and EnqueueDraft add this to their UPDATE. Their earlier look at the state in memory
// can be overtaken by a send; the condition in the statement then matches no row, and the message
// being sent keeps its content.
const QString kDraftStates = QStringLiteral("sendingStatus IN (0, 1, 2, 3, 4)");

}  // namespace

// Holds draftFill_ throughout, the same lock draftCopy takes, so an upload does not read the
// subject of one save with the text of another. The Message-ID is not set here, because for a
// draft it belongs to the copy being uploaded.
void LocalController::fillDraft(const LightModelPtr& lm, const DraftSnapshot& s, const QString& signId) const {
  std::lock_guard fill(draftFill_);
  if (ports_.account) lm->setAcc(s.accRowId > 0 ? ports_.account(s.accRowId) : nullptr);
  lm->setIsLocal(true);
  lm->setExcerptLoaded(1);
  lm->setThreadid(s.threadid);
  lm->setSenderDateMSecs(QDateTime::currentMSecsSinceEpoch());
  const DetailPtr d = lm->extReal();
  d->fullLoaded = true;
  d->signId.set(signId);
  d->_subject.set(s.subject);
  d->addr.set(s.identityAddress.isEmpty() ? nullptr : AddressModel::initWithMailName(s.identityAddress, s.identityName));
  d->to.set(addressModels(s.to));
  d->cc.set(addressModels(s.cc));
  d->bcc.set(addressModels(s.bcc));
  d->plainBody.set(s.text);
  d->_excerpt.set(s.text.left(200));
  d->htmlBody.set(s.html);
  d->inReplyTo.set(s.inReplyTo);
  d->reference.set(s.references);
  d->composer_type = s.composerType;
  d->repliedByRowid = s.repliedByRowid;
  d->xPriority = s.priority;
  // The map replaces the old one as a whole, so a key left out here is cleared. Keys other than
  // textOnly are written just when they hold something, and LoadDraft reads a missing one as empty
  // or false.
  QVariantMap keys{{QStringLiteral("textOnly"), s.textOnly}};
  if (s.identityIsAlias) keys.insert(QStringLiteral("identityAlias"), true);
  if (!s.pendingTo.isEmpty()) keys.insert(QStringLiteral("pendingTo"), s.pendingTo);
  if (!s.pendingCc.isEmpty()) keys.insert(QStringLiteral("pendingCc"), s.pendingCc);
  if (!s.pendingBcc.isEmpty()) keys.insert(QStringLiteral("pendingBcc"), s.pendingBcc);
  if (!s.signatureId.isEmpty()) keys.insert(QStringLiteral("signatureId"), s.signatureId);
  QStringList names;
  for (const QString& p : s.attachmentPaths)
    if (const QString name = draftFileName(folderFor(signId), p); !name.isEmpty()) names << name;
  if (!names.isEmpty()) keys.insert(QStringLiteral("attachmentPaths"), names);
  d->draftKeys.set(keys);
}

// Creates the draft's row when s.rowid is 0 or less and otherwise updates it, as long as it is
// still a draft. The result names the row, its folder and the generation now committed; on failure
// `error` is set. Content is written to the table first and to the shared model afterwards, so a
// refused save does not show in the lists.
DraftSaved LocalController::SaveDraft(const DraftSnapshot& s) {
  DraftSaved out;
  out.rowid = s.rowid;
  std::optional<Entry> current;
  if (s.rowid > 0) {
    std::lock_guard lock(mutex_);
    const auto it = rows_.constFind(s.rowid);
    if (it == rows_.cend()) {
      out.error = draftError(QStringLiteral("The draft is no longer in the outbox"));
      return out;
    }
    current = *it;
    // Filled in before the checks, so a refused or overtaken save still reports what is committed.
    // With generation 5 stored, a snapshot of generation 4 returns 5 and no error, and nothing is
    // written.
    out.generation = it->generation;
    out.signId = it->row.signId;
    if (!isDraftState(it->row.state)) {
      out.error = draftError(QStringLiteral("The draft has been sent"));
      return out;
    }
    // An older snapshot than the one committed (a save that was overtaken) changes nothing.
    if (s.generation < it->generation) return out;
  }
  // An existing row keeps its folder whatever the snapshot says. A new draft may bring the name of
  // a folder the composer has already put attachments into.
  QString signId = current ? current->row.signId : s.signId;
  if (!current && signId.isEmpty()) {
    // A name of its own that no folder has yet: two drafts never share their files.
    do signId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    while (QFileInfo::exists(folderFor(signId)));
  }
  if (!plainName(signId)) {
    out.error = draftError(QStringLiteral("The draft's folder name %1 is not a plain name").arg(signId.left(80)));
    return out;
  }
  // Two rows must not share a folder: deleting one of them would remove the other's spool and
  // attachments.
  if (!current) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : rows_)
      if (e.row.signId == signId) {
        out.error = draftError(QStringLiteral("The folder %1 belongs to another message").arg(signId));
        return out;
      }
  }
  const QString folder = folderFor(signId);
  // The attachments are files the composer put into the draft's folder: nothing else is named.
  for (const QString& p : s.attachmentPaths) {
    // One path outside the folder refuses the whole save. fillDraft would leave such a file out
    // without a word, and the user would lose an attachment unnoticed.
    if (draftFileName(folder, p).isEmpty()) {
      out.error = draftError(QStringLiteral("The attachment %1 is not in the draft's folder").arg(QFileInfo(p).fileName().left(80)));
      return out;
    }
  }
  // Must be asked before makeFolder runs. If the INSERT fails, a folder made here is removed
  // again, but one that was already there may hold the composer's attachments and stays.
  const bool made = !current && !QFileInfo::exists(folder);
  if (!current) {
    if (Error e = DurableFile::makeFolder(folder, synced_)) {
      out.error = e;
      return out;
    }
  }
  // A separate model is filled and archived, so the one the lists show is not touched before the
  // commit succeeded.
  LightModelPtr lm = LightModel::initVoid();
  fillDraft(lm, s, signId);
  // Generation 0 stands for a draft nobody has changed yet. Once a row is marked as edited, a
  // later save with generation 0 cannot take the mark back, which would turn the draft into a
  // husk.
  const bool edited = s.generation > 0 || (current && current->row.hasEverEdited);
  // Only an edit of a server draft replaces that copy; every other kind starts without one.
  const bool serverDraft = s.composerType == 4 && !s.serverDraftMessageId.isEmpty() &&
                           (!current || (current->row.draftMessageId.isEmpty() && current->row.uidDraft == 0));

  if (!current) {
    OutboxRow r;
    r.accRowId = s.accRowId;
    r.state = kEditing;
    r.signId = signId;
    r.identity = IdentityKey(s.identityAddress, s.identityIsAlias);
    r.draftChanged = edited;
    if (serverDraft) {
      r.draftMessageId = s.serverDraftMessageId;
      r.uidDraft = s.serverDraftUid;
    }
    Error why;
    if (!insertRow(r, lm, edited, &why, s.generation)) {
      if (made) removeFolder(signId);
      out.error = why ? why : draftError(QStringLiteral("The draft could not be stored"));
      return out;
    }
    // insertRow puts the UID into the table and the record but not into the model's details, so it
    // is set here.
    if (serverDraft) lm->extReal()->uidDraft = r.uidDraft;
    out.rowid = r.rowid;
    out.generation = s.generation;
    out.signId = signId;
    changed(lm);
    return out;
  }

  const QByteArray infox = lm->DataLocal();
  // The order follows the placeholders below; the last two values are hasEverEdited and
  // draftChanged. The server draft's fields and the row id are added after them, in the order in
  // which the SQL grows.
  QVariantList args{infox, s.threadid, double(lm->senderDateMSecs()) / 1000.0, s.accRowId, IdentityKey(s.identityAddress, s.identityIsAlias),
                    edited ? 1 : 0, edited ? 1 : 0};
  // An edit saved here is one the copy in Drafts (if any) does not hold yet.
  QString sql = QStringLiteral("UPDATE %1 SET infox = ?, threadid = ?, senderDate = ?, accRowId = ?, identity = ?, hasEverEdited = ?, "
                               "draftChanged = ?")
                    .arg(StoreSchema::kLocal);
  if (serverDraft) {
    sql += QStringLiteral(", draftMessageId = ?, uidDraft = ?");
    args << s.serverDraftMessageId << s.serverDraftUid;
  }
  sql += QStringLiteral(" WHERE idx = ? AND ") + kDraftStates;
  args << s.rowid;
  LightModelPtr model;
  Error why;
  const bool ok = inDb([&](DbConnection& c, Error& refused) {
    if (!c.executeUpdate(sql, args)) return failed(c, refused);
    // The row left the draft states between the check at the top and this statement. Setting
    // `refused` makes it an error for the composer, where CompareAndSet would return a plain
    // false.
    if (c.changes() != 1) {
      refused = draftError(QStringLiteral("The draft has been sent"));
      return false;
    }
    ++commits_;
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(s.rowid); it != rows_.end()) {
      // applyLocked has no branch for accRowId, so the fields are set one by one. They must stay
      // in step with the columns of the UPDATE above.
      it->row.accRowId = s.accRowId;
      it->row.identity = IdentityKey(s.identityAddress, s.identityIsAlias);
      it->row.hasEverEdited = edited;
      it->row.draftChanged = edited;
      if (serverDraft) {
        it->row.draftMessageId = s.serverDraftMessageId;
        it->row.uidDraft = s.serverDraftUid;
      }
      it->generation = std::max(it->generation, s.generation);
      model = it->model;
    }
    return true;
  }, &why);
  if (!ok) {
    out.error = why;
    return out;
  }
  // The row's own record follows what was committed, for the lists and the copy in Drafts.
  if (model) {
    fillDraft(model, s, signId);
    if (serverDraft) model->extReal()->uidDraft = s.serverDraftUid;
  }
  out.generation = s.generation;
  changed(model);
  return out;
}

// Row fields and generation come from memory, the content from the table. The generation goes back
// in the snapshot so that the composer can count on from it; a save with a lower one would be
// ignored.
std::optional<DraftSnapshot> LocalController::LoadDraft(qint64 rowid, Error* error) {
  const auto fail = [error](const QString& text) {
    if (error) *error = draftError(text);
    return std::optional<DraftSnapshot>();
  };
  if (error) *error = Error();
  OutboxRow r;
  quint64 generation = 0;
  {
    std::lock_guard lock(mutex_);
    const auto it = rows_.constFind(rowid);
    if (it == rows_.cend()) return fail(QStringLiteral("The draft is no longer in the outbox"));
    if (!isDraftState(it->row.state)) return fail(QStringLiteral("The message is not a draft"));
    r = it->row;
    generation = it->generation;
  }
  const DbRows rows = db_->Select(QStringLiteral("SELECT %1, infox FROM %2 WHERE idx = ?").arg(kLightColumns, StoreSchema::kLocal), {rowid});
  if (rows.size() != 1) return fail(QStringLiteral("The draft could not be read from Local.db"));
  LightModelPtr lm = LightModel::initVoid();
  lm->LoadFullLocal(rows.first());
  const DetailPtr d = lm->extReal();
  // LoadFullLocal reports through this flag. Without the check an unreadable archive would open as
  // an empty draft, and the next save would write that over the row.
  if (!d->fullLoaded.load()) return fail(QStringLiteral("The draft's content is damaged"));
  DraftSnapshot s;
  s.rowid = rowid;
  s.generation = generation;
  s.accRowId = r.accRowId;
  s.signId = r.signId;
  if (const AddressPtr from = d->addr.get(); from && from->mail()) {
    s.identityAddress = *from->mail();
    s.identityName = givenName(*from);
  }
  s.to = mcoAddresses(d->to.get());
  s.cc = mcoAddresses(d->cc.get());
  s.bcc = mcoAddresses(d->bcc.get());
  const QVariantMap keys = d->draftKeys.get();
  s.identityIsAlias = keys.value(QStringLiteral("identityAlias")).toBool();
  s.pendingTo = keys.value(QStringLiteral("pendingTo")).toString();
  s.pendingCc = keys.value(QStringLiteral("pendingCc")).toString();
  s.pendingBcc = keys.value(QStringLiteral("pendingBcc")).toString();
  s.signatureId = keys.value(QStringLiteral("signatureId")).toString();
  // A draft stored without this key opens as text only.
  s.textOnly = keys.value(QStringLiteral("textOnly"), true).toBool();
  // Names that would leave the folder are skipped. Whether the file still exists is not looked at
  // here; draftCopy does that when it builds the message.
  for (const QString& name : keys.value(QStringLiteral("attachmentPaths")).toStringList())
    if (const QString path = draftFilePath(folderFor(r.signId), name); !path.isEmpty()) s.attachmentPaths << path;
  s.subject = d->_subject.get().value_or(QString());
  s.text = d->plainBody.get().value_or(QString());
  s.html = d->htmlBody.get();
  s.priority = int(d->xPriority.load());
  s.composerType = d->composer_type.load();
  s.repliedByRowid = d->repliedByRowid.load();
  s.threadid = lm->threadid();
  s.inReplyTo = d->inReplyTo.get().value_or(QStringList());
  s.references = d->reference.get().value_or(QStringList());
  // Only the edit of a server draft names that copy; a reply's draft never carries the Message-ID
  // of the message it answers.
  if (s.composerType == 4) {
    s.serverDraftMessageId = r.draftMessageId;
    s.serverDraftUid = r.uidDraft;
  }
  return s;
}

QByteArray LocalController::draftCopy(qint64 rowid, Error* error) const {
  const LightModelPtr lm = model(rowid);
  const auto r = row(rowid);
  // A copy asked for before the start read the contents reads this one's now.
  if (lm && r && !(lm->hasReal() && lm->extReal()->fullLoaded.load())) {
    const DbRows rows = db_->Select(QStringLiteral("SELECT %1, infox FROM %2 WHERE idx = ?").arg(kLightColumns, StoreSchema::kLocal), {rowid});
    // The copy's own Message-ID, given by the upload, stays: the row's column names another.
    const QString upload = lm->hasReal() ? lm->extReal()->messageId.get() : QString();
    if (rows.size() == 1) lm->LoadFullLocal(rows.first());
    if (!upload.isEmpty()) lm->extReal()->messageId.set(upload);
  }
  // Taken after the read from the database and held until the message is built, so a save that
  // arrives meanwhile waits and the copy shows one version of the draft.
  std::lock_guard fill(draftFill_);
  const DetailPtr d = lm && lm->hasReal() ? lm->extReal() : nullptr;
  if (!d || !r || !d->fullLoaded.load()) {
    if (error) *error = draftError(QStringLiteral("The draft's content is not loaded"));
    return {};
  }
  OutgoingMessage m;
  m.accRowId = r->accRowId;
  if (const AddressPtr from = d->addr.get(); from && from->mail()) {
    m.identityAddress = *from->mail();
    m.identityName = givenName(*from);
  }
  m.to = mcoAddresses(d->to.get());
  m.cc = mcoAddresses(d->cc.get());
  m.bcc = mcoAddresses(d->bcc.get());
  m.subject = d->_subject.get().value_or(QString());
  m.text = d->plainBody.get().value_or(QString());
  m.html = d->htmlBody.get();
  m.inReplyTo = d->inReplyTo.get().value_or(QStringList());
  m.references = d->reference.get().value_or(QStringList());
  m.priority = int(d->xPriority.load());
  m.messageId = d->messageId.get();
  for (const QString& name : d->draftKeys.get().value(QStringLiteral("attachmentPaths")).toStringList()) {
    const QString path = draftFilePath(folderFor(r->signId), name);
    // A file that has gone from the folder is left out, and the rest of the copy is still built.
    if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
    OutgoingFile file;
    file.path = path;
    m.files << file;
  }
  return buildOutgoing(m, error);
}

// Turns the draft into an outgoing message in place: same row, same folder, so its attachments
// stay where they are. As in Enqueue, the files are written first and the row's UPDATE commits the
// change. `m` carries the content to send, and nothing is read from the stored draft.
LocalController::Enqueued LocalController::EnqueueDraft(qint64 rowid, OutgoingMessage m, qint64 state, double sendAfter) {
  Enqueued out;
  const auto r = row(rowid);
  if (!r || !isDraftState(r->state)) {
    out.error = draftError(r ? QStringLiteral("The draft has been sent") : QStringLiteral("The draft is no longer in the outbox"));
    return out;
  }
  const QString folder = folderFor(r->signId);
  if (Error e = DurableFile::makeFolder(folder, synced_)) {
    out.error = e;
    return out;
  }
  // A kill before the row's write leaves the draft as it was, with a spool no state names yet:
  // the next send writes it again.
  qint64 spoolSize = 0;
  if (Error e = DurableFile::writeWith(spoolPath(r->signId), [&m, &spoolSize](const QString& temp) {
        return buildOutgoingInto(m, temp, &spoolSize);
      }, synced_)) {
    out.error = e;
    return out;
  }
  {
    const QString envelopePath = folderFor(r->signId) + QLatin1Char('/') + kEnvelopeName;
    // An envelope from an earlier send of this draft must not survive when the new message has
    // none: readEnvelope would find it and apply the old addresses. If it cannot be removed, the
    // send is refused.
    if (const auto envelope = envelopeOf(m)) {
      if (Error e = DurableFile::write(envelopePath, envelope->text(), synced_)) {
        out.error = e;
        return out;
      }
    } else if (QFile::exists(envelopePath) && !QFile::remove(envelopePath)) {
      out.error = draftError(QStringLiteral("The message's old envelope could not be removed"));
      return out;
    }
  }
  LightModelPtr lm = outgoingModel(m, r->signId, state);
  lm->setRowid(rowid);
  const QByteArray infox = lm->DataLocal();
  LightModelPtr model;
  Error why;
  const bool ok = inDb([&](DbConnection& c, Error& refused) {
    // State, content and spool size change in one statement, so the row is either still the draft
    // or wholly the message. The counters and the error of an earlier attempt are reset.
    // draftMessageId and uidDraft are not in the list, so the draft's copy on the server can still
    // be found after the send.
    if (!c.executeUpdate(QStringLiteral("UPDATE %1 SET sendingStatus = ?, infox = ?, messageId = ?, threadid = ?, senderDate = ?, "
                                        "accRowId = ?, identity = ?, spoolSize = ?, sendAfter = ?, sendAttempts = 0, sendFailure = 0, "
                                        "sendError = '', hasEverEdited = 1 WHERE idx = ? AND ")
                                 .arg(StoreSchema::kLocal) + kDraftStates,
                         {state, infox, m.messageId, m.threadid, double(lm->senderDateMSecs()) / 1000.0, m.accRowId,
                          IdentityKey(m.identityAddress, m.identityIsAlias), spoolSize, sendAfter, rowid}))
      return failed(c, refused);
    if (c.changes() != 1) {
      refused = draftError(QStringLiteral("The draft has been sent"));
      return false;
    }
    ++commits_;
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(rowid); it != rows_.end()) {
      const QString oldId = it->row.messageId;
      OutboxRow& row = it->row;
      row.state = state;
      row.messageId = m.messageId;
      row.accRowId = m.accRowId;
      row.identity = IdentityKey(m.identityAddress, m.identityIsAlias);
      row.spoolSize = spoolSize;
      row.sendAfter = sendAfter;
      row.attempts = 0;
      row.failure = kFailureNone;
      row.error.clear();
      row.hasEverEdited = true;
      indexLocked(*it, oldId);
      model = it->model;
    }
    return true;
  }, &why);
  if (!ok) {
    QFile::remove(spoolPath(r->signId));
    out.error = why;
    return out;
  }
  // The draft's own record becomes the message's, so that whoever shows it follows it to Sending.
  if (model) {
    fillOutgoing(model, m, r->signId, state);
    // These keys describe the composer's draft, such as half-typed recipients and attachment
    // names, and have no use in a message on its way out.
    model->extReal()->draftKeys.set(QVariantMap());
  } else {
    // With no record in memory there is no shared model to carry on, so the caller gets the one
    // built for the archive, which already has the row id.
    model = lm;
  }
  out.rowid = rowid;
  out.model = model;
  changed(model);
  return out;
}

}  // namespace skylark
