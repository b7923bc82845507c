// What the intake and the deletion need of the outbox of local messages and of the POP file store:
// small interfaces that those subsystems implement (tests use fakes).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "model/ModelServices.h"

namespace skylark {

class DbConnection;

// The outbox store of locally composed messages, as the intake sees it when the server hands
// back the sent or draft copy of a local message.
// The address store's sender ids, as the intake asks for them once per chunk of new messages.
class StoreSenders {
 public:
  virtual ~StoreSenders() = default;
  // One id per mail, in order (mails compared lower-cased). The mails not seen before are stored
  // in one transaction before the answer, so a record never carries an id the store lacks; 0 for
  // an empty mail or one that could not be stored.
  virtual QList<qint64> idsForChunk(const QStringList& mails) = 0;
};

class StoreOutbox {
 public:
  virtual ~StoreOutbox() = default;
  // The local message of the account whose detail has exactly that Message-ID; null when none.
  virtual LightModelPtr MessagesForMessageId(const QString& messageId, qint64 accId) = 0;
  // The server uid of the local message's draft copy, and of its copy in the Sent folder.
  virtual void UpdateLocalAppendedDraftDb(const LightModelPtr& local, qint64 uidDraft) = 0;
  virtual void UpdateLocalAppendedPostSendDb(const LightModelPtr& local, qint64 uidPostSend) = 0;
  virtual bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) = 0;
  // New records of a server's Sent folder, with their details, before the intake unloads them:
  // those sent from here meet the outgoing rules once. Answers the records a rule's folder-changing
  // action was prepared for (those no longer in `folder` do not join it).
  virtual QList<LightModelPtr> SentCopiesStored(const QList<LightModelPtr>& /*records*/, const FolderPtr& /*folder*/,
                                                qint64 /*accId*/) {
    return {};
  }
};

// The POP store: one message file and one property list per message. A downloaded message goes
// in three steps, so that a kill at any moment loses nothing and doubles nothing: its bytes are
// staged before the intake, the intake's Data.db transaction records it beside its rows
// (RecordInTransaction), and its file is placed only after that commit (PlaceLm).
class PopFileStore {
 public:
  virtual ~PopFileStore() = default;
  // Writes the record's raw bytes and its property list; false when the message file failed.
  virtual bool CreateWithLm(const LightModelPtr& lm) = 0;
  // Inside the intake's Data.db transaction, for each new message (its row id given): what the
  // store keeps of it in Data.db; false fails nothing but is logged.
  virtual bool RecordInTransaction(DbConnection& /*db*/, const LightModel& /*lm*/) { return true; }
  // After the commit: the message's file in place (its staged bytes, else its record's raw data).
  virtual bool PlaceLm(const LightModelPtr& lm) { return CreateWithLm(lm); }
  // Removes both files; failures are ignored.
  virtual void DeleteLm(const LightModelPtr& lm) = 0;
  // Rewrites the property list (folders, flags, uid); false when it could not be written.
  virtual bool UpdateFolderUidsLm(const LightModelPtr& lm) = 0;
};

}  // namespace skylark
