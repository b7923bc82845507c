// Changes to stored message rows (reply and forward marks, display state, folder map, local
// flags, raw source) and the deletion of a message from every table of the store.
#pragma once

#include <QByteArray>
#include <QString>

#include "model/LightModel.h"

namespace skylark {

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

  bool FakeReply(qint64 rowid, qint64 value);
  bool FakeForward(qint64 rowid, qint64 value);
  bool UpdateShowFullExpanded(const LightModelPtr& lm, bool show, bool expand);
  // Stores the raw source, replacing an earlier one; text that is not valid UTF-8 is kept as
  // bytes in the same column.
  bool AddRfcForRowid(qint64 rowid, const QString& rfc);
  bool AddRfcDataForRowid(qint64 rowid, const QByteArray& rfc);
  bool UpdateMessageForFolderUid(const LightModelPtr& lm);
  bool UpdateMessageForFolderUidx(qint64 rowid, const FolderUidMap& dict);
  // The record takes the flags only when they were written.
  bool UpdateMessage(const LightModelPtr& lm, qint64 localflags);

  // The folder of a message's saved attachments: the attachment folder joined with the
  // Message-ID as one safe component, cut to 254 characters; "" when that would not lie
  // inside the attachment folder (or either is empty).
  static QString attachmentPath(const QString& folder, const QString& messageId);

 private:
  bool updateColumn(const QString& statement, const QVariantList& args, qint64 rowid, const QString& failure);

  MessageStore& owner_;
};

}  // namespace skylark
