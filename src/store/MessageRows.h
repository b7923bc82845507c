// Changes to stored message rows (reply and forward marks, display state, folder map, local
// flags, raw source) and the deletion of a message from every table of the store.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

#include "model/LightModel.h"

namespace skylark {

class DbConnection;
class MessageStore;

class MessageRows {
 public:
  explicit MessageRows(MessageStore& owner);

  // Removes the message's Message, Body, Search and Rfc rows, its MessageId, Reply and Thread
  // rows, its row id in its subject row, its thread-map membership, its folder map, its POP
  // files, its attachment folder and its index entry. Every step runs; false when the record or
  // its row id is missing, or when any row could not be deleted. `trashingFakes`: the caller
  // already holds the index queue (or has taken the record out of the index itself).
  bool DeleteMessageAndBodyForMessage(const LightModelPtr& lm, bool trashingFakes = false);
  // The same for many records, in one transaction per file of the store; the files, thread
  // members and index entries follow the commits.
  bool DeleteMessagesAndBodies(const QList<LightModelPtr>& records);

  // Every record of the index naming a folder id for which `gone` holds leaves those folders
  // (through the folder of `folders` when it is there); a record left in no folder is deleted.
  struct FolderRemoval {
    QList<LightModelPtr> kept, deleted;
    bool ok = true;
  };
  FolderRemoval RemoveFolderMessages(const std::function<bool(qint64)>& gone, const QHash<qint64, FolderPtr>& folders = {});
  // Records naming a folder id for which `present` does not hold.
  quint64 CountOnMissingFolders(const std::function<bool(qint64)>& present);

  bool FakeReply(qint64 rowid, qint64 value);
  bool FakeForward(qint64 rowid, qint64 value);
  bool UpdateShowFullExpanded(const LightModelPtr& lm, bool show, bool expand);
  // Stores the raw source, replacing an earlier one; text that is not valid UTF-8 is kept as
  // bytes in the same column.
  bool AddRfcForRowid(qint64 rowid, const QString& rfc);
  bool AddRfcDataForRowid(qint64 rowid, const QByteArray& rfc);
  // Inside a FolderMapCollector on this thread the map is collected, not written.
  bool UpdateMessageForFolderUid(const LightModelPtr& lm);
  // Many records' folder maps, in one transaction per shard; false when any was not written.
  bool UpdateMessagesForFolderUid(const QList<LightModelPtr>& records);
  bool UpdateMessageForFolderUidx(qint64 rowid, const FolderUidMap& dict);
  // The record takes the flags only when they were written.
  bool UpdateMessage(const LightModelPtr& lm, qint64 localflags);
  // Rewrites the row's header fields (subject, sender, dates, priority, recipients, references)
  // from a detail fetched again from the server; the record's own detail takes them too.
  bool UpdateHeaderFields(const LightModelPtr& lm, const LightModelExtension& fetched);

  // The folder of a message's saved attachments: the attachment folder joined with the
  // Message-ID as one safe component, cut to 254 characters; "" when that would not lie
  // inside the attachment folder (or either is empty).
  static QString attachmentPath(const QString& folder, const QString& messageId);
  // The folder of one message row's saved attachments: the attachment folder joined with the row
  // id, so two records that share a Message-ID never share files; "" for a row id below 1.
  static QString attachmentFolderForRow(const QString& folder, qint64 rowid);

  // While one lives, the folder-map writes this store's records ask for on the same thread (the
  // folder membership operations store the map themselves) are collected, so the caller writes
  // them with its own rows in one transaction per shard.
  class FolderMapCollector {
   public:
    explicit FolderMapCollector(MessageRows& rows);
    ~FolderMapCollector();
    FolderMapCollector(const FolderMapCollector&) = delete;
    FolderMapCollector& operator=(const FolderMapCollector&) = delete;
    // Each record once, in the order of its first change.
    QList<LightModelPtr> take();

   private:
    friend class MessageRows;
    MessageRows& rows_;
    FolderMapCollector* previous_;
    QList<LightModelPtr> records_;
    QSet<const LightModel*> seen_;
  };
  // The folder map of one row, inside the caller's transaction on the row's shard.
  static bool WriteFolderMap(DbConnection& shard, const QString& table, const LightModel& record);
  // What follows a written folder map outside the store: the POP folder lists beside the files.
  bool AfterFolderMapsWritten(const QList<LightModelPtr>& records);

 private:
  bool updateColumn(const QString& statement, const QVariantList& args, qint64 rowid, const QString& failure);

  MessageStore& owner_;
};

}  // namespace skylark
