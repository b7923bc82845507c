// Single-column changes of stored message rows, the folder map and the raw source.
#include "store/MessageRows.h"

#include <QStringDecoder>

#include <QMap>

#include <utility>

#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "store/StoreArchives.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "platform/foundation/SafePath.h"
#include "store/MessageStore.h"
#include "store/StoreSchema.h"

namespace skylark {

// Changes columns of stored message rows, which are spread over shards by row id, and stores raw
// sources in the separate Rfc database. The single-row changes go through updateColumn, while
// UpdateMessagesForFolderUid opens one transaction per shard itself. A record's folder map is
// either written at once or, while a collector lives on the thread, noted there for its owner to
// write. Once folder maps are written, AfterFolderMapsWritten passes them on to the POP store of a
// POP account. Where a record in memory mirrors a column, the row is written first, so a failed
// write leaves the record as it was.
MessageRows::MessageRows(MessageStore& owner) : owner_(owner) {}

QString MessageRows::attachmentPath(const QString& folder, const QString& messageId) {
  if (folder.isEmpty() || messageId.isEmpty()) return {};
  // The limit of 254 counts the whole path, not the component alone: a folder of 250 characters
  // leaves one for the slash and three for the Message-ID.
  const QString path = (folder + QLatin1Char('/') + SafePathComponent(messageId)).left(254);
  // The cut may leave a component such as ".." or nothing past the folder.
  return PathLiesUnder(path, folder) ? path : QString();
}

QString MessageRows::attachmentFolderForRow(const QString& folder, qint64 rowid) {
  return MessageRowFolder(folder, rowid);
}

// `statement` carries %1 for the table name. The row id is handed over twice, in `args` for the
// statement's where clause and on its own for Generic. A store without message shards fails like a
// refused statement: logged, then false.
bool MessageRows::updateColumn(const QString& statement, const QVariantList& args, qint64 rowid, const QString& failure) {
  const DbMultiPtr messages = owner_.store().dbMultiMessage();
  if (messages && messages->Generic(statement.arg(messages->name()), args, rowid)) return true;
  SystemLog(kLogWordError, failure);
  return false;
}

bool MessageRows::FakeReply(qint64 rowid, qint64 value) {
  return updateColumn(QStringLiteral("update %1 set repliedByRowid = ? where rowid = ?"), {value, rowid}, rowid,
                      QStringLiteral("Cannot FakeReply repliedByRowid field inserting a message that was replid"));
}

bool MessageRows::UpdateHeaderFields(const LightModelPtr& lm, const LightModelExtension& f) {
  if (!lm || lm->rowid() <= 0) return false;
  // An invalid date is bound as null, and the coalesce in the statement then keeps the date the
  // row already has.
  auto date = [](const QDateTime& t) { return t.isValid() ? QVariant(t) : QVariant(); };
  const QDateTime sent = f.senderDatey.get(), arrived = f.rcvDatey.get();
  const bool written = updateColumn(
      QStringLiteral("update %1 set subject = ?, senderAddr = ?, senderDate = coalesce(?, senderDate), "
                     "rcvDate = coalesce(?, rcvDate), xPriority = ?, replyTox = ?, tox = ?, ccx = ?, bccx = ?, "
                     "referencex = ?, inReplyTox = ? where rowid = ?"),
      {f.subjectExt(), ArchiveAddress(f.addr.get()), date(sent), date(arrived), f.xPriority.load(),
       ArchiveAddresses(f.replyTo.get()), ArchiveAddresses(f.to.get()), ArchiveAddresses(f.cc.get()),
       ArchiveAddresses(f.bcc.get()), ArchiveStrings(f.reference.get()), ArchiveStrings(f.inReplyTo.get()), lm->rowid()},
      lm->rowid(), QStringLiteral("Cannot UpdateHeaderFields of a message fetched again"));
  if (!written) return false;
  // A record whose detail is not loaded has nothing to bring up to date. The dates are set under
  // the same condition as in the row, so both keep the old date when the fetched one is invalid.
  if (const DetailPtr d = lm->_realExt()) {
    d->_subject.set(f._subject.get());
    d->addr.set(f.addr.get());
    if (sent.isValid()) d->senderDatey.set(sent);
    if (arrived.isValid()) d->rcvDatey.set(arrived);
    d->xPriority.store(f.xPriority.load());
    d->replyTo.set(f.replyTo.get());
    d->to.set(f.to.get());
    d->cc.set(f.cc.get());
    d->bcc.set(f.bcc.get());
    d->reference.set(f.reference.get());
    d->inReplyTo.set(f.inReplyTo.get());
  }
  return true;
}

bool MessageRows::FakeForward(qint64 rowid, qint64 value) {
  return updateColumn(QStringLiteral("update %1 set forwarded = ? where rowid = ?"), {value, rowid}, rowid,
                      QStringLiteral("Cannot FakeForward"));
}

bool MessageRows::UpdateShowFullExpanded(const LightModelPtr& lm, bool show, bool expand) {
  if (!lm) return false;
  return updateColumn(QStringLiteral("update %1 set isShowFull = ?, isExpanded = ? where rowid = ?"),
                      {show ? 1 : 0, expand ? 1 : 0, lm->rowid()}, lm->rowid(), QStringLiteral("UpdateShowFullExpanded FAIL"));
}

bool MessageRows::AddRfcDataForRowid(qint64 rowid, const QByteArray& rfc) {
  const DbQuillPtr db = owner_.store().dbRfc();
  if (!db || rowid <= 0) return false;
  // Text when it is UTF-8, else the bytes themselves: nothing of a source is dropped.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Decoding has to come before hasError is asked. Being stateless, the decoder also reports a
  // sequence cut off at the end of the source as an error, so such a source is kept as bytes.
  const QString text = decoder.decode(rfc);
  const QVariant value = decoder.hasError() ? QVariant(rfc) : QVariant(text);
  // A corrected source replaces the old one.
  return db->Generic(QStringLiteral("insert or replace into %1 (idx, rfc) values (?,?)").arg(db->name()), {rowid, value});
}

bool MessageRows::AddRfcForRowid(qint64 rowid, const QString& rfc) {
  const DbQuillPtr db = owner_.store().dbRfc();
  if (!db || rowid <= 0) return false;
  return db->Generic(QStringLiteral("insert or replace into %1 (idx, rfc) values (?,?)").arg(db->name()), {rowid, rfc});
}

// Writes the map it is given at once; neither a collector on this thread nor the POP lists take
// part.
bool MessageRows::UpdateMessageForFolderUidx(qint64 rowid, const FolderUidMap& dict) {
  return updateColumn(QStringLiteral("update %1 set uidfolderid = ? where rowid = ?"), {ArchiveFolderUids(dict), rowid},
                      rowid, QStringLiteral("UpdateMessageforChangedFoldersDb FAIL %1").arg(rowid));
}

namespace {
// The innermost living collector of this thread, null when there is none. Writes asked for on
// other threads do not see it.
thread_local MessageRows::FolderMapCollector* tlCollector = nullptr;
}  // namespace

// Collectors nest: each remembers the one before it and puts it back when destroyed, so they must
// end in the reverse order of their making, on the thread that made them.
MessageRows::FolderMapCollector::FolderMapCollector(MessageRows& rows) : rows_(rows), previous_(tlCollector) {
  tlCollector = this;
}

MessageRows::FolderMapCollector::~FolderMapCollector() { tlCollector = previous_; }

QList<LightModelPtr> MessageRows::FolderMapCollector::take() {
  // Forgetting the seen records lets a record that changes again after this call be collected
  // again.
  seen_.clear();
  return std::exchange(records_, {});
}

bool MessageRows::WriteFolderMap(DbConnection& shard, const QString& table, const LightModel& record) {
  return shard.executeUpdate(QStringLiteral("update %1 set uidfolderid = ? where rowid = ?").arg(table),
                             {record.ArchivedFolderUids(), record.rowid()});
}

// True at once for an account that is not POP. For a POP account without a POP store each record
// counts as failed; one failure does not keep the later records from their turn.
bool MessageRows::AfterFolderMapsWritten(const QList<LightModelPtr>& records) {
  const StoreAccountPtr account = owner_.account();
  if (!account || !account->isPop()) return true;
  bool all = true;
  const auto& pop = owner_.setup().popStore;
  for (const LightModelPtr& lm : records) {
    if (!pop || !pop->UpdateFolderUidsLm(lm)) {
      SystemLog(kLogWordError, QStringLiteral("UpdateMessageForFolderUid cannot save rfc"));
      all = false;
    }
  }
  return all;
}

bool MessageRows::UpdateMessageForFolderUid(const LightModelPtr& lm) {
  if (!lm) return false;
  // Only the innermost collector is asked, and only when it belongs to this object; otherwise the
  // map is written at once. True then means noted, not stored: whoever takes the records must
  // write them and call AfterFolderMapsWritten.
  if (tlCollector && &tlCollector->rows_ == this) {
    if (!tlCollector->seen_.contains(lm.get())) {
      tlCollector->seen_.insert(lm.get());
      tlCollector->records_ << lm;
    }
    return true;
  }
  if (!updateColumn(QStringLiteral("update %1 set uidfolderid = ? where rowid = ?"), {lm->ArchivedFolderUids(), lm->rowid()},
                    lm->rowid(), QStringLiteral("UpdateMessageforChangedFoldersDb FAIL %1").arg(lm->rowid()))) {
    SystemLog(kLogWordError, QStringLiteral("UpdateMessageForFolderUid cannot save db"));
    return false;
  }
  return AfterFolderMapsWritten({lm});
}

bool MessageRows::UpdateMessagesForFolderUid(const QList<LightModelPtr>& records) {
  const DbMultiPtr messages = owner_.store().dbMultiMessage();
  // Without shards only an empty list counts as success.
  if (!messages) return records.isEmpty();
  QMap<qint64, QList<LightModelPtr>> byShard;
  bool all = true;
  for (const LightModelPtr& lm : records) {
    const qint64 rid = lm ? messages->ridFromRowId(lm->rowid()) : -1;
    // A null record or one whose row id belongs to no shard makes the result false, but the others
    // are still written.
    if (rid < 0) {
      all = false;
      continue;
    }
    byShard[rid] << lm;
  }
  QList<LightModelPtr> written;
  for (auto g = byShard.cbegin(); g != byShard.cend(); ++g) {
    QList<LightModelPtr> done;
    const bool committed =
        messages->dbForRid(g.key())->inTransaction(QStringLiteral("UpdateMessagesForFolderUid"), [&](DbConnection* db, bool*) {
          if (!db) return;
          for (const LightModelPtr& lm : g.value()) {
            if (WriteFolderMap(*db, messages->name(), *lm)) {
              done << lm;
            } else {
              SystemLog(kLogWordError, QStringLiteral("UpdateMessageforChangedFoldersDb FAIL %1").arg(lm->rowid()));
            }
          }
        });
    // `done` counts only once the shard has committed, since a rollback takes back its rows too. A
    // single row that fails does not undo the others of its shard.
    if (!committed || done.size() != g.value().size()) all = false;
    if (committed) written += done;
  }
  // The call stands left of && so that the POP lists of the written records follow even when other
  // records failed.
  return AfterFolderMapsWritten(written) && all;
}

bool MessageRows::UpdateMessage(const LightModelPtr& lm, qint64 localflags) {
  if (!lm || lm->rowid() <= 0) return false;
  if (!updateColumn(QStringLiteral("update %1 set flagx = ? where rowid = ?"), {localflags, lm->rowid()}, lm->rowid(),
                    QStringLiteral("UpdateMessage localflags FAIL %1").arg(lm->rowid()))) {
    return false;
  }
  lm->setLocalflags(localflags);
  return true;
}

}  // namespace skylark
