// The one way fetched IMAP messages reach the store: records made from the fetch, handed to the
// account's intake in one batch per call, then what new mail sets off (read mark in Sent, spam
// filter, rules, list rows, alerts, counts), by the operation code of the caller.
#pragma once

#include <QList>
#include <QStringList>

#include <QHash>
#include <QPair>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "backends/imap/BodiesDue.h"
#include "backends/imap/ImapSyncAccount.h"
#include "core/LogController.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "store/MessageIntake.h"

namespace skylark {

class ImapMessageIntake {
 public:
  ImapMessageIntake(ImapSyncAccount& account, ImapSyncNeighbours& neighbours) : account_(account), neighbours_(neighbours) {}

  // The INBOX uid above which new unread mail is announced: the highest positive uid before the
  // check stored anything (1 for other folders). Taken once per check, so the chunks of one
  // check all announce against the same line.
  static qint64 NotificationBaseline(const FolderPtr& folder);

  // Stores one batch of the folder. `opType` is OpUpdate (new mail: every follow-up may run) or
  // OpFetch (older mail, first-round and single fetches: deleted messages stored too, no rules,
  // spam filter, Sent read mark or alerts). Answers the records new to the account.
  QList<LightModelPtr> ProcessMsg(const MCOIMAPMessageList& messages, const FolderPtr& folder, qint64 opType,
                                  qint64 baseline);

  // ProcessMsg in two steps, so the records can be made on another thread than the store's:
  // the records of the fetched messages (nothing of the store or the folder is read), then
  // their intake. Without `recount` the folder's counts are left for the caller to update.
  struct Built {
    QList<LightModelPtr> records;
    QStringList messageIds;     // each record's Message-ID
    QList<MessageIntake::RowArchives> archives;  // each record's archived columns
    // The records' details: the intake drops them from the records it stores, so they go where
    // this list goes (a caller may release them off the store's thread).
    QList<DetailPtr> details;
    bool limitReached = false;  // a record is older than the account's fetch limit
  };
  Built BuildRecords(const MCOIMAPMessageList& messages, const FolderPtr& folder, qint64 opType) const;
  // Reads `fetched` and leaves all of it (the details and archives, whose freeing costs) to the
  // caller to release.
  QList<LightModelPtr> ProcessRecords(Built& fetched, const FolderPtr& folder, qint64 opType, qint64 baseline,
                                      bool recount = true);

  // The bodies that the batches of this object stored in the folder asked for, since the last
  // call for it, with the Message-IDs they were stored under. Checks of other folders run on
  // other connections beside it: each takes only its own folder's.
  BodiesDue takeBodiesToFetch(const FolderPtr& folder);

  // Wall time spent in the store's intake by this object's batches, for the sync's figures.
  double storeSeconds() const { return double(storeNanos_.load()) / 1e9; }

 private:
  ImapSyncAccount& account_;
  ImapSyncNeighbours& neighbours_;
  std::mutex bodiesMutex_;
  QHash<qint64, BodiesDue> bodies_;  // folder row id -> its bodies due, under bodiesMutex_
  std::atomic<qint64> storeNanos_{0};
};

}  // namespace skylark
