// The intake of new messages into an account's store: one batch of records of one folder,
// newest first, each either known (it gains the folder or its real uid) or new (threaded, written
// to Message and Search, given its body, listed in its folder and indexed). Also the row id of a
// Message-ID and three single-column updates.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <vector>

#include "model/LightModel.h"
#include "store/DbQuill.h"
#include "store/MessageThreading.h"

namespace skylark {

class DbConnection;
class MessageStore;

class MessageIntake {
 public:
  explicit MessageIntake(MessageStore& owner);

  // The archived columns of a new message's row that come from its detail alone (addresses,
  // references, attachment lists), made by a caller ahead of the intake, on its own thread; the
  // intake's thread then only binds them.
  struct RowArchives {
    QByteArray senderAddr, replyTo, to, cc, bcc, references, inReplyTo, attachmentsInternal, attachmentsExternal;
  };
  static RowArchives ArchiveRow(const LightModelExtension& d);

  struct Result {
    QList<LightModelPtr> inserted;  // the records handed in that were new, stored and indexed
    QList<LightModelPtr> updated;   // indexed records that gained the folder or their real uid
  };
  // Runs on queueDbAddMessages and waits; must not be called from a block on that queue. With
  // `unloadExt` each record's detail is dropped once it is stored. A message whose row cannot be
  // written is neither listed, indexed nor reported, and leaves no search row.
  // `archives`, when given, holds each record's RowArchives, in the order of `records`; they stay
  // the caller's, and are only read during the call.
  Result AddMessagesDb(const QList<LightModelPtr>& records, const FolderPtr& folder, bool unloadExt = true,
                       const QList<const RowArchives*>& archives = {});

  // The row id recorded for the Message-ID (exact comparison); -1 for none or an empty one.
  qint64 GetRowIdForMessageId(const QString& messageId);
  static qint64 GetRowIdForMessageId(DbConnection& data, const QString& messageId);

  bool UpdateMessageInfo(const LightModelPtr& lm, const QVariant& data);
  bool UpdateMessageMeeting(const LightModelPtr& lm, const QVariantMap& meeting);
  // False, writing nothing, when the value equals the record's current state.
  bool UpdateMessageCrypto(const LightModelPtr& lm, qint64 crypto);

  // The column list and bound values of a new message's row (with its archives when made before).
  static QString MessageColumns(const LightModelExtension& d, QVariantList* values, LightModel& r,
                                const RowArchives* archives = nullptr);

  // Every batch's new rows go by the row writer, however small the batch, and each is written
  // before the next record is threaded (it is otherwise written when the writer gets to it): makes
  // the order that tests need certain.
  void setRowsWrittenAtOnceForTests(bool on) { rowsAtOnceForTests_ = on; }

  struct Item;
  struct Request;
  class RowWriter;
  class RowArchiver;

 private:
  // Each record without a sender id gets its sender's from the address store, when there is one.
  void assignSenderIds(const QList<LightModelPtr>& records);
  // A batch through its stages: identity, Data.db, folders, shards, search, memory, bodies, raw
  // sources, the outbox's copies, the lists (BatchRun).
  void runBatch(QList<Item>& items, const FolderPtr& folder, bool unloadExt);
  class BatchRun;
  // Lets the details go on a background queue (the last references to them, mostly).
  static void releaseDetails(std::vector<DetailPtr> details);
  // A new message's row into its shard, inside the caller's transaction on it; notes what it wrote.
  static void insertRow(DbConnection& shard, const QString& table, Item& it);
  // The rest of one shard's part of a batch, after its new rows: thread ids threading changed in
  // rows already written, known messages' folder maps and threading's effects.
  static void finishShard(DbConnection& shard, const QString& table, qint64 rid, qint64 bunch, const QList<Item*>& written,
                          const QList<LightModelPtr>& maps, const MessageThreading::Effects& effects);
  void placeParts(const LightModelExtension& d, qint64 rowid);
  // The highest row id that has a folder in the attachment folder, read once: row ids are never
  // handed out twice, so a row above it has no folder until this run makes one.
  qint64 rowFoldersUpTo();
  void writeAttachmentFiles(const LightModelExtension& d);
  bool updateColumn(const LightModelPtr& lm, const QString& column, const QVariant& value, const QString& failure);
  void logDb(const QString& text) const;
  // The shards the intake writes get the larger page cache and memory map of the busiest files;
  // random Message-ID keys and full-text segments otherwise miss the small cache on every row.
  DbQuillPtr hot(const DbQuillPtr& shard);

  MessageStore& owner_;
  QSet<const DbQuill*> hot_;  // only touched on queueDbAddMessages
  std::mutex requestsMutex_;
  QList<Request*> requests_;  // calls waiting for queueDbAddMessages
  std::atomic<bool> rowsAtOnceForTests_{false};
  std::once_flag rowFoldersRead_;
  qint64 rowFoldersUpTo_ = 0;
};

}  // namespace skylark
